/*
 * Turns a host key into a PC keystroke: a scan code paired with a character. Both public lookups,
 * by usage and by code name, hand a match test to one shared search, which tries the keypad table
 * first and then the main one. Keypad digits depend on Num Lock alone, while the other keys get
 * their character from Shift, Caps Lock, Ctrl and Alt. The tables are constant and nothing is kept
 * between calls.
 */
#include "host/kit/keys/pc_keys.hpp"

#include <cstdint>

namespace host {

namespace {

// A key outside the keypad's digits and point. A 0 in plain or shifted means that the key gives no
// character there and is told by its scan code alone.
struct KeyCap {
  int usage;
  std::string_view code;
  std::uint8_t scan;
  char plain, shifted;
};

// Scan codes may repeat: NumpadEnter shares 0x1C with Enter, and NumpadDivide 0x35 with Slash.
// Usages and code names must stay unique, here and in kPad, since the first match wins.
constexpr KeyCap kKeys[] = {
    {0x29, "Escape", 0x01, 0x1B, 0x1B},
    {0x1E, "Digit1", 0x02, '1', '!'},
    {0x1F, "Digit2", 0x03, '2', '@'},
    {0x20, "Digit3", 0x04, '3', '#'},
    {0x21, "Digit4", 0x05, '4', '$'},
    {0x22, "Digit5", 0x06, '5', '%'},
    {0x23, "Digit6", 0x07, '6', '^'},
    {0x24, "Digit7", 0x08, '7', '&'},
    {0x25, "Digit8", 0x09, '8', '*'},
    {0x26, "Digit9", 0x0A, '9', '('},
    {0x27, "Digit0", 0x0B, '0', ')'},
    {0x2D, "Minus", 0x0C, '-', '_'},
    {0x2E, "Equal", 0x0D, '=', '+'},
    {0x2A, "Backspace", 0x0E, 0x08, 0x08},
    {0x2B, "Tab", 0x0F, 0x09, 0},
    {0x14, "KeyQ", 0x10, 'q', 'Q'},
    {0x1A, "KeyW", 0x11, 'w', 'W'},
    {0x08, "KeyE", 0x12, 'e', 'E'},
    {0x15, "KeyR", 0x13, 'r', 'R'},
    {0x17, "KeyT", 0x14, 't', 'T'},
    {0x1C, "KeyY", 0x15, 'y', 'Y'},
    {0x18, "KeyU", 0x16, 'u', 'U'},
    {0x0C, "KeyI", 0x17, 'i', 'I'},
    {0x12, "KeyO", 0x18, 'o', 'O'},
    {0x13, "KeyP", 0x19, 'p', 'P'},
    {0x2F, "BracketLeft", 0x1A, '[', '{'},
    {0x30, "BracketRight", 0x1B, ']', '}'},
    {0x28, "Enter", 0x1C, 0x0D, 0x0D},
    {0x04, "KeyA", 0x1E, 'a', 'A'},
    {0x16, "KeyS", 0x1F, 's', 'S'},
    {0x07, "KeyD", 0x20, 'd', 'D'},
    {0x09, "KeyF", 0x21, 'f', 'F'},
    {0x0A, "KeyG", 0x22, 'g', 'G'},
    {0x0B, "KeyH", 0x23, 'h', 'H'},
    {0x0D, "KeyJ", 0x24, 'j', 'J'},
    {0x0E, "KeyK", 0x25, 'k', 'K'},
    {0x0F, "KeyL", 0x26, 'l', 'L'},
    {0x33, "Semicolon", 0x27, ';', ':'},
    {0x34, "Quote", 0x28, '\'', '"'},
    {0x35, "Backquote", 0x29, '`', '~'},
    {0x31, "Backslash", 0x2B, '\\', '|'},
    {0x1D, "KeyZ", 0x2C, 'z', 'Z'},
    {0x1B, "KeyX", 0x2D, 'x', 'X'},
    {0x06, "KeyC", 0x2E, 'c', 'C'},
    {0x19, "KeyV", 0x2F, 'v', 'V'},
    {0x05, "KeyB", 0x30, 'b', 'B'},
    {0x11, "KeyN", 0x31, 'n', 'N'},
    {0x10, "KeyM", 0x32, 'm', 'M'},
    {0x36, "Comma", 0x33, ',', '<'},
    {0x37, "Period", 0x34, '.', '>'},
    {0x38, "Slash", 0x35, '/', '?'},
    {0x55, "NumpadMultiply", 0x37, '*', '*'},
    {0x2C, "Space", 0x39, ' ', ' '},
    {0x3A, "F1", 0x3B, 0, 0},
    {0x3B, "F2", 0x3C, 0, 0},
    {0x3C, "F3", 0x3D, 0, 0},
    {0x3D, "F4", 0x3E, 0, 0},
    {0x3E, "F5", 0x3F, 0, 0},
    {0x3F, "F6", 0x40, 0, 0},
    {0x40, "F7", 0x41, 0, 0},
    {0x41, "F8", 0x42, 0, 0},
    {0x42, "F9", 0x43, 0, 0},
    {0x43, "F10", 0x44, 0, 0},
    {0x4A, "Home", 0x47, 0, 0},
    {0x52, "ArrowUp", 0x48, 0, 0},
    {0x4B, "PageUp", 0x49, 0, 0},
    {0x56, "NumpadSubtract", 0x4A, '-', '-'},
    {0x50, "ArrowLeft", 0x4B, 0, 0},
    {0x4F, "ArrowRight", 0x4D, 0, 0},
    {0x57, "NumpadAdd", 0x4E, '+', '+'},
    {0x4D, "End", 0x4F, 0, 0},
    {0x51, "ArrowDown", 0x50, 0, 0},
    {0x4E, "PageDown", 0x51, 0, 0},
    {0x49, "Insert", 0x52, 0, 0},
    {0x4C, "Delete", 0x53, 0, 0},
    {0x45, "F12", 0x58, 0, 0},
    {0x58, "NumpadEnter", 0x1C, 0x0D, 0x0D},
    {0x54, "NumpadDivide", 0x35, '/', '/'},
};

// The keypad: a digit with Num Lock, otherwise the key it doubles as.
struct PadCap {
  int usage;
  std::string_view code;
  std::uint8_t scan;
  char digit;
};
constexpr PadCap kPad[] = {
    {0x5F, "Numpad7", 0x47, '7'}, {0x60, "Numpad8", 0x48, '8'},       {0x61, "Numpad9", 0x49, '9'},
    {0x5C, "Numpad4", 0x4B, '4'}, {0x5D, "Numpad5", 0x4C, '5'},       {0x5E, "Numpad6", 0x4D, '6'},
    {0x59, "Numpad1", 0x4F, '1'}, {0x5A, "Numpad2", 0x50, '2'},       {0x5B, "Numpad3", 0x51, '3'},
    {0x62, "Numpad0", 0x52, '0'}, {0x63, "NumpadDecimal", 0x53, '.'},
};

// Alt is tested first, so it overrides Ctrl. Ctrl folds letters to 1 through 26: C gives 'c' - 'a'
// + 1 = 3, the character in kCtrlC. Caps Lock counts for letters only and cancels against Shift:
// with both on, A gives 'a' but 1 still gives '!'.
pc::Keyboard::Key Typed(const KeyCap& k, const KeyModifiers& m) {
  const bool letter = k.plain >= 'a' && k.plain <= 'z';
  std::uint8_t ascii;
  if (m.alt)
    ascii = 0;  // Alt combinations carry the scan code only
  else if (m.ctrl && letter)
    ascii = static_cast<std::uint8_t>(k.plain - 'a' + 1);
  else if (m.ctrl && k.plain == 0x0D)
    ascii = 0x0A;
  else
    ascii = static_cast<std::uint8_t>((letter && m.capsLock) != m.shift ? k.shifted : k.plain);
  return pc::Keyboard::Key{k.scan, ascii};
}

// same is called with rows of both tables, which are unrelated types, so it has to be generic and
// use only fields that both have, such as usage and code.
template <typename Same>
std::optional<pc::Keyboard::Key> Find(Same same, const KeyModifiers& m) {
  // Without Num Lock the character is 0, so Numpad4 gives 0x4B with 0, exactly as ArrowLeft does.
  for (const auto& p : kPad)
    if (same(p)) return pc::Keyboard::Key{p.scan, static_cast<std::uint8_t>(m.numLock ? p.digit : 0)};
  for (const auto& k : kKeys)
    if (same(k)) return Typed(k, m);
  return std::nullopt;
}

}  // namespace

std::optional<pc::Keyboard::Key> PcKeyForUsage(int usage, const KeyModifiers& modifiers) {
  return Find([usage](const auto& k) { return k.usage == usage; }, modifiers);
}

std::optional<pc::Keyboard::Key> PcKeyForCode(std::string_view code, const KeyModifiers& modifiers) {
  return Find([code](const auto& k) { return k.code == code; }, modifiers);
}

}  // namespace host
