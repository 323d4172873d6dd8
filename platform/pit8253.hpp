// Intel 8253/8254 programmable interval timer, channel 0 (the system timer on IRQ 0).
//
// Emulated: the control word at 0x43 for channel 0 (access modes latch, LSB, MSB, LSB then MSB;
// operating modes 2 and 3 as periodic rate generators, the others treated as mode 3), the count
// at 0x40 with divisor 0 meaning 65536, counter latch and read-back of the current count, and the
// output edge that raises IRQ 0 once per period. The input clock is 1.193182 MHz. Not emulated:
// channels 1 (refresh) and 2 (speaker), BCD counting, gate inputs, one-shot modes.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/clock.hpp"
#include "platform/port_bus.hpp"

namespace pc {

class Pit8253 : public IoDevice {
 public:
  static constexpr std::int64_t kInputHz = 1193182;

  struct Config {
    EventQueue* events = nullptr;
    std::function<Tick()> now;
    std::function<void()> irq0;  // the output's rising edge
  };
  explicit Pit8253(Config config) : config_(std::move(config)) {}
  void reset();  // BIOS state: mode 3, divisor 65536, running from now

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  std::uint32_t divisor() const { return divisor_; }
  // Emulated time of the next IRQ 0 edge.
  Tick nextEdge() const { return nextEdgeTime_; }

 private:
  void start(std::uint32_t divisor);
  void scheduleEdge();
  std::uint16_t currentCount() const;
  Tick periodTime(std::int64_t n) const { return PeriodicTime(origin_, n, std::int64_t{divisor_} * kSecond, kInputHz); }

  Config config_;
  std::uint32_t divisor_ = 65536;
  Tick origin_ = 0;
  std::int64_t edges_ = 0;
  Tick nextEdgeTime_ = 0;
  EventQueue::Handle edgeEvent_ = 0;
  std::uint8_t accessMode_ = 3, mode_ = 3;
  bool writeHigh_ = false;  // next LSB/MSB write is the high byte
  std::uint8_t pendingLow_ = 0;
  bool latched_ = false, readHigh_ = false;
  std::uint16_t latch_ = 0;
  bool counting_ = false;
};

}  // namespace pc
