/*
 * Translates keystrokes into commands, and some commands back into keystrokes. A PC key is first
 * tried as an arrow or Escape, then falls through to the same character lookup that serves typed
 * characters, so both ways in share one set of letters.
 */
#include "host/kit/keys/velmor_keys.hpp"

namespace host::velmor {

namespace {
constexpr std::uint8_t kScanRight = 0x4D, kScanLeft = 0x4B;
}

std::optional<Key> KeyForCharacter(unsigned char c) {
  switch (c) {
    case ' ': return Key::pause;
    case 'q':
    case 'Q': return Key::quit;
    case 0x03: return Key::interrupt;
    case 'n':
    case 'N': return Key::nextFile;
    case 'p':
    case 'P': return Key::previousFile;
    case '+':
    case '=': return Key::louder;
    case '-':
    case '_': return Key::softer;
    case 'l':
    case 'L': return Key::loop;
    default: return std::nullopt;
  }
}

// The arrows need a zero character: keypad 6 with Num Lock has the same scan code 0x4D but carries
// '6', which asks for nothing.
std::optional<Key> KeyForPcKey(pc::Keyboard::Key key) {
  if (key.ascii == 0 && key.scanCode == kScanRight) return Key::nextPosition;
  if (key.ascii == 0 && key.scanCode == kScanLeft) return Key::previousPosition;
  if (key.ascii == 0x1B) return Key::quit;
  return KeyForCharacter(key.ascii);
}

std::optional<pc::Keyboard::Key> PlayerKeyFor(Key key) {
  switch (key) {
    case Key::nextPosition: return pc::Keyboard::Key{kScanRight, 0};
    case Key::previousPosition: return pc::Keyboard::Key{kScanLeft, 0};
    case Key::louder: return pc::Keyboard::Key{0x0D, '+'};
    case Key::softer: return pc::Keyboard::Key{0x0C, '-'};
    case Key::loop: return pc::Keyboard::Key{0x26, 'l'};
    default: return std::nullopt;
  }
}

}  // namespace host::velmor
