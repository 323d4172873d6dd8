#include "platform/pic8259.hpp"

#include <bit>

namespace pc {

void Pic8259::reset() {
  irr_ = isr_ = 0;
  imr_ = config_.initialMask;
  vectorBase_ = config_.vectorBase;
  readIsr_ = false;
  initStep_ = 0;
  expectIcw4_ = false;
}

int Pic8259::pending() const {
  // Checked at every interrupt point, so the common case, nothing requested, returns at once.
  const unsigned candidates = irr_ & static_cast<std::uint8_t>(~imr_);
  if (candidates == 0) return -1;
  const int line = std::countr_zero(candidates);
  // A line of equal or higher priority in service holds it back.
  return (isr_ & ((2u << line) - 1)) ? -1 : line;
}

std::uint8_t Pic8259::acknowledge(int line) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
  irr_ &= static_cast<std::uint8_t>(~bit);
  isr_ |= bit;
  return static_cast<std::uint8_t>(vectorBase_ + line);
}

std::uint8_t Pic8259::readPort(std::uint16_t port) {
  if ((port & 1) == 1) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::writePort(std::uint16_t port, std::uint8_t value) {
  if ((port & 1) == 0) {
    if (value & 0x10) {  // ICW1 starts initialisation
      expectIcw4_ = value & 0x01;
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      readIsr_ = false;
      initStep_ = 2;
    } else if ((value & 0x18) == 0x08) {  // OCW3
      if (value & 0x02) readIsr_ = value & 0x01;
    } else {  // OCW2
      const int command = value >> 5;
      if (command == 1) {  // non-specific EOI: clear the highest-priority in-service line
        for (int line = 0; line < 8; ++line) {
          if (isr_ & (1u << line)) {
            isr_ &= static_cast<std::uint8_t>(~(1u << line));
            break;
          }
        }
      } else if (command == 3) {  // specific EOI
        isr_ &= static_cast<std::uint8_t>(~(1u << (value & 7)));
      }
    }
    return;
  }
  switch (initStep_) {
    case 2:
      vectorBase_ = value & 0xF8;
      initStep_ = 3;  // ICW3 follows in cascade mode, which an AT always uses
      return;
    case 3: initStep_ = expectIcw4_ ? 4 : 0; return;
    case 4: initStep_ = 0; return;
    default: imr_ = value;
  }
}

}  // namespace pc
