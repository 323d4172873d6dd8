// Intel 8259A programmable interrupt controller, the first (master) one of an AT at 0x20/0x21.
//
// Emulated: interrupt request register (edge-triggered lines 0..7), in-service register, mask
// register (OCW1 at 0x21), fixed priority with line 0 highest, non-specific and specific end of
// interrupt (OCW2), reading IRR or ISR through OCW3, and the ICW1..ICW4 initialisation sequence
// (vector base from ICW2). Not emulated: the slave controller, rotating priorities, special mask
// mode, poll mode and level-triggered mode.
//
//   0x20 write: ICW1 (bit 4 set) / OCW2 (bits 4,3 = 00) / OCW3 (bits 4,3 = 01); read: IRR or ISR
//   0x21 write: IMR (or ICW2..ICW4 during initialisation); read: IMR
#pragma once
#include <cstdint>

#include "platform/port_bus.hpp"

namespace pc {

class Pic8259 : public IoDevice {
 public:
  struct Config {
    std::uint8_t vectorBase = 0x08;
    std::uint8_t initialMask = 0xB8;  // what the BIOS leaves: timer, keyboard, cascade, floppy open
  };
  explicit Pic8259(const Config& config) : config_(config) { reset(); }
  void reset();

  // A device's interrupt line: an edge raises a request that waits in the IRR while masked.
  void raise(int line) { irr_ |= static_cast<std::uint8_t>(1u << line); }
  void lower(int line) { irr_ &= static_cast<std::uint8_t>(~(1u << line)); }

  // The line the CPU would be interrupted by now, or -1.
  int pending() const;
  // The CPU's INTA cycle: moves the line from IRR to ISR and returns its vector.
  std::uint8_t acknowledge(int line);

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  std::uint8_t irr() const { return irr_; }
  std::uint8_t isr() const { return isr_; }
  std::uint8_t imr() const { return imr_; }

 private:
  Config config_;
  std::uint8_t irr_ = 0, isr_ = 0, imr_ = 0;
  std::uint8_t vectorBase_ = 8;
  bool readIsr_ = false;
  int initStep_ = 0;  // 0: operating; 2..4: expecting ICW2..ICW4
  bool expectIcw4_ = false;
};

}  // namespace pc
