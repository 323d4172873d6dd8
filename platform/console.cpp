// The text console: writes characters into text video memory at the cursor with the current
// attribute, wraps and scrolls within the window, and mirrors what it writes to the host.
#include "platform/console.hpp"

#include <cstring>

#include "platform/interrupts.hpp"
#include "platform/machine.hpp"

namespace pc {

namespace {
Machine& M() { return *Machine::current(); }

// Copies the console's position to the BIOS data area, column first and then row, and to the VGA,
// so that INT 10h function 03h reports the place where the console writes next.
void PutCursor(Machine& m) {
  auto& c = m.console();
  m.memory()[0x450] = static_cast<std::uint8_t>(c.x);
  m.memory()[0x451] = static_cast<std::uint8_t>(c.y);
  m.vga().setCursor(c.y, c.x);
}
}  // namespace

void Machine::consoleWrite(std::string_view text) {
  auto& c = console_;
  std::uint8_t* screen = &memory_[0xB8000];
  // Rows move up from the top down, so each is read before it is overwritten, and columns outside
  // the window stay as they are. A window one row high skips the copy and is only blanked.
  auto scroll = [&] {
    for (int y = c.windowTop; y < c.windowBottom; ++y)
      std::memmove(&screen[(y * 80 + c.windowLeft) * 2], &screen[((y + 1) * 80 + c.windowLeft) * 2],
                   static_cast<std::size_t>(c.windowRight - c.windowLeft + 1) * 2);
    for (int x = c.windowLeft; x <= c.windowRight; ++x) {
      screen[(c.windowBottom * 80 + x) * 2] = ' ';
      screen[(c.windowBottom * 80 + x) * 2 + 1] = c.attribute;
    }
  };
  auto lineFeed = [&] {
    if (c.y < c.windowBottom)
      ++c.y;
    else
      scroll();
  };
  for (char ch : text) {
    switch (ch) {
      case '\r': c.x = c.windowLeft; break;
      case '\n': lineFeed(); break;
      case '\b':
        if (c.x > c.windowLeft) --c.x;
        break;
      // A bell leaves the screen and cursor alone, though Write() still passes it to the host.
      case '\a': break;
      default:
        screen[(c.y * 80 + c.x) * 2] = static_cast<std::uint8_t>(ch);
        screen[(c.y * 80 + c.x) * 2 + 1] = c.attribute;
        // The wrap comes as soon as the last column is filled, so a character in the window's
        // bottom right corner scrolls it at once.
        if (++c.x > c.windowRight) {
          c.x = c.windowLeft;
          lineFeed();
        }
    }
  }
  PutCursor(*this);
}

void Machine::consoleClear() {
  auto& c = console_;
  for (int y = c.windowTop; y <= c.windowBottom; ++y)
    for (int x = c.windowLeft; x <= c.windowRight; ++x) {
      memory_[0xB8000 + (y * 80 + x) * 2] = ' ';
      memory_[0xB8000 + (y * 80 + x) * 2 + 1] = c.attribute;
    }
  c.x = c.windowLeft;
  c.y = c.windowTop;
  PutCursor(*this);
}

void Machine::consoleTextMode() {
  // The attribute alone survives the reset to the default state.
  const std::uint8_t attribute = console_.attribute;
  console_ = ConsoleState{};
  console_.attribute = attribute;
  PutCursor(*this);
}

void TextMode(int mode) {
  Registers r;
  // The mask keeps AH zero, which selects the set-mode service. Bit 7 of the mode still gets
  // through and keeps the screen's contents.
  r.ax = static_cast<std::uint16_t>(mode & 0xFF);
  Intr(0x10, r);
  M().consoleTextMode();
}

void ClrScr() {
  Machine& m = M();
  m.consoleClear();
  m.point(cost::kBiosCall);
}

void Write(std::string_view text) {
  Machine& m = M();
  m.consoleWrite(text);
  if (m.hooks.onConsoleOutput) m.hooks.onConsoleOutput(text);
  m.point(cost::kBiosCall);
}

void WriteLn(std::string_view text) {
  Machine& m = M();
  m.consoleWrite(text);
  m.consoleWrite("\r\n");
  // The host gets text and line end in one call, with a bare '\n' where the screen needs "\r\n" to
  // return to the left edge.
  if (m.hooks.onConsoleOutput) {
    std::string line(text);
    line += '\n';
    m.hooks.onConsoleOutput(line);
  }
  m.point(cost::kBiosCall);
}

bool KeyPressed() {
  Registers r;
  r.ax = 0x0100;
  Intr(0x16, r);
  return (r.flags & Registers::kZero) == 0;
}

int WhereX() { return M().console().x - M().console().windowLeft + 1; }
int WhereY() { return M().console().y - M().console().windowTop + 1; }

}  // namespace pc
