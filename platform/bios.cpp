// The ROM BIOS services of the emulated PC: the timer tick handler on IRQ 0, the video services
// of INT 10h that the intro uses, and the keyboard services of INT 16h.
#include <cstring>

#include "platform/fonts/cp437_fonts.hpp"
#include "platform/machine.hpp"
#include "platform/ports.hpp"

namespace pc {

namespace {
constexpr std::uint32_t kTickCount = 0x46C;  // 0040:006C, ticks since midnight
constexpr std::uint32_t kMidnight = 0x470;   // 0040:0070, day rolled over
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
constexpr std::uint32_t kVideoMode = 0x449;
constexpr std::uint32_t kColumns = 0x44A;
constexpr std::uint32_t kCursorPos = 0x450;
constexpr std::uint32_t kRows = 0x484;
constexpr std::uint32_t kUnexpectedLine = 0x46B;

template <void (Machine::*Service)(Registers&)>
void Entry(void* context, Registers& regs) {
  (static_cast<Machine*>(context)->*Service)(regs);
}
}  // namespace

void Machine::installBios() {
  vectors_.fill(InterruptVector{});
  vectors_[0x08] = InterruptVector{[](void* c, Registers&) { static_cast<Machine*>(c)->biosTimerTick(); }, this};
  // Lines 1..7 without a handler of their own reach the BIOS's unexpected-interrupt routine.
  for (std::uint8_t v = 0x09; v <= 0x0F; ++v)
    vectors_[v] =
        InterruptVector{[](void* c, Registers&) { static_cast<Machine*>(c)->biosUnexpectedInterrupt(); }, this};
  vectors_[0x10] = InterruptVector{&Entry<&Machine::biosVideo>, this};
  vectors_[0x16] = InterruptVector{&Entry<&Machine::biosKeyboard>, this};
  std::memcpy(&memory_[layout::kFont8x8], fonts::Font8x8, sizeof fonts::Font8x8);
  std::memcpy(&memory_[layout::kFont8x16], fonts::Font8x16, sizeof fonts::Font8x16);
  // INT 43h: the graphics character table.
  const FarPtr font = FarFromLinear(layout::kFont8x8);
  std::memcpy(&memory_[0x43 * 4], &font.off, 2);
  std::memcpy(&memory_[0x43 * 4 + 2], &font.seg, 2);
}

std::uint32_t Machine::biosTicks() const {
  std::uint32_t t;
  std::memcpy(&t, &memory_[kTickCount], 4);
  return t;
}

void Machine::biosTimerTick() {
  std::uint32_t t = biosTicks() + 1;
  if (t >= kTicksPerDay) {
    t = 0;
    memory_[kMidnight] = 1;
  }
  std::memcpy(&memory_[kTickCount], &t, 4);
  Registers regs;
  interrupt(0x1C, regs);  // the user timer hook
  outb(0x20, 0x20);
}

void Machine::biosUnexpectedInterrupt() {
  // As an AT BIOS does: find the line in service, remember it at 0040:006B, mask it so that it
  // cannot come back unserved (not the cascade line 2), and end the interrupt.
  outb(0x20, 0x0B);  // OCW3: read the in-service register
  const std::uint8_t isr = inb(0x20);
  outb(0x20, 0x0A);
  if (isr == 0) {
    memory_[kUnexpectedLine] = 0xFF;  // not a hardware interrupt
    return;
  }
  const std::uint8_t line = static_cast<std::uint8_t>(isr & -isr);  // the highest priority in service
  memory_[kUnexpectedLine] = line;
  if (line != 0x04) outb(0x21, inb(0x21) | line);
  outb(0x20, 0x20);
}

void Machine::biosVideo(Registers& regs) {
  switch (regs.ah()) {
    case 0x00: {  // set mode
      const std::uint8_t mode = regs.al() & 0x7F;
      const bool keep = regs.al() & 0x80;
      if (mode == 0x13) {
        vga_.setMode(Vga::Mode::graphics320x200);
        if (!keep) std::memset(&memory_[0xA0000], 0, 0x10000);
        memory_[kColumns] = 40;
      } else if (mode <= 0x03 || mode == 0x07) {
        vga_.setMode(Vga::Mode::text80x25);
        if (!keep)
          for (std::uint32_t i = 0; i < 80 * 25; ++i) {
            memory_[0xB8000 + 2 * i] = ' ';
            memory_[0xB8000 + 2 * i + 1] = 0x07;
          }
        memory_[kColumns] = 80;
      } else {
        return;  // modes this VGA does not show are refused, as by a BIOS without them
      }
      memory_[kVideoMode] = mode;
      memory_[kRows] = 24;
      memory_[kCursorPos] = memory_[kCursorPos + 1] = 0;
      vga_.setCursor(0, 0);
      point(cost::kModeSet);
      return;
    }
    case 0x02:  // set cursor position
      memory_[kCursorPos] = regs.dx & 0xFF;
      memory_[kCursorPos + 1] = regs.dx >> 8;
      vga_.setCursor(regs.dx >> 8, regs.dx & 0xFF);
      return;
    case 0x03:  // get cursor position
      regs.dx = static_cast<std::uint16_t>(memory_[kCursorPos] | (memory_[kCursorPos + 1] << 8));
      regs.cx = 0x0D0E;
      return;
    case 0x0F:  // get mode
      regs.ax = static_cast<std::uint16_t>((memory_[kColumns] << 8) | memory_[kVideoMode]);
      regs.bx &= 0x00FF;
      return;
    case 0x10:
      if (regs.al() == 0x10) {  // one DAC register
        vga_.setDacEntry(regs.bx & 0xFF, regs.dx >> 8, regs.cx >> 8, regs.cx & 0xFF);
      } else if (regs.al() == 0x12) {  // a block of DAC registers from ES:DX
        const std::uint32_t table = FarPtr{regs.es, regs.dx}.linear();
        for (std::uint32_t i = 0; i < regs.cx; ++i) {
          const std::uint8_t* c = &memory_[(table + 3 * i) & 0xFFFFF];
          vga_.setDacEntry((regs.bx + i) & 0xFF, c[0], c[1], c[2]);
        }
        point(static_cast<Tick>(regs.cx) * 3 * cost::kPortAccess);
      } else if (regs.al() == 0x17) {  // read a block of DAC registers into ES:DX
        const std::uint32_t table = FarPtr{regs.es, regs.dx}.linear();
        for (std::uint32_t i = 0; i < regs.cx; ++i)
          std::memcpy(&memory_[(table + 3 * i) & 0xFFFFF], &vga_.dac()[((regs.bx + i) & 0xFF) * 3], 3);
      }
      return;
    case 0x11:
      if (regs.al() == 0x30) {  // font information
        const std::uint8_t which = regs.bh();
        FarPtr font = FarFromLinear(layout::kFont8x8);
        std::uint16_t height = vga_.mode() == Vga::Mode::graphics320x200 ? 8 : 16;
        if (which == 0x01) {
          std::memcpy(&font.off, &memory_[0x43 * 4], 2);
          std::memcpy(&font.seg, &memory_[0x43 * 4 + 2], 2);
        } else if (which == 0x03) {
          height = 8;
        } else if (which == 0x04) {
          font = FarFromLinear(layout::kFont8x8 + 128 * 8);
          height = 8;
        } else if (which == 0x06) {
          font = FarFromLinear(layout::kFont8x16);
          height = 16;
        }
        regs.es = font.seg;
        regs.bp = font.off;
        regs.cx = height;
        regs.dx = (regs.dx & 0xFF00) | memory_[kRows];
      }
      return;
    default: return;
  }
}

void Machine::biosKeyboard(Registers& regs) {
  switch (regs.ah()) {
    case 0x00:
    case 0x10:  // wait for a key and take it
      while (!keyboard_.waiting()) {
        interruptFlag_ = true;  // the BIOS waits with interrupts enabled
        point(cost::kBiosCall);
      }
      {
        const Keyboard::Key k = keyboard_.take();
        regs.ax = static_cast<std::uint16_t>((k.scanCode << 8) | k.ascii);
      }
      return;
    case 0x01:
    case 0x11:  // is a key waiting? ZF clear if so; the key stays
      if (keyboard_.waiting()) {
        const Keyboard::Key k = keyboard_.peek();
        regs.ax = static_cast<std::uint16_t>((k.scanCode << 8) | k.ascii);
        regs.flags &= static_cast<std::uint16_t>(~Registers::kZero);
      } else {
        regs.flags |= Registers::kZero;
      }
      return;
    case 0x02: regs.ax = (regs.ax & 0xFF00) | memory_[0x417]; return;
    default: return;
  }
}

}  // namespace pc
