#include "platform/pit8253.hpp"

namespace pc {

void Pit8253::reset() {
  accessMode_ = 3;
  mode_ = 3;
  writeHigh_ = false;
  pendingLow_ = 0;
  latched_ = false;
  readHigh_ = false;
  latch_ = 0;
  start(65536);
}

void Pit8253::start(std::uint32_t divisor) {
  divisor_ = divisor == 0 ? 65536 : divisor;
  origin_ = config_.now();
  edges_ = 0;
  counting_ = true;
  scheduleEdge();
}

void Pit8253::scheduleEdge() {
  if (edgeEvent_) config_.events->cancel(edgeEvent_);
  edgeEvent_ = 0;
  if (!counting_) return;
  nextEdgeTime_ = periodTime(edges_ + 1);
  edgeEvent_ = config_.events->schedule(nextEdgeTime_, [this] {
    edgeEvent_ = 0;
    ++edges_;
    if (config_.irq0) config_.irq0();
    scheduleEdge();
  });
}

std::uint16_t Pit8253::currentCount() const {
  if (!counting_) return 0;
  // Counts down from the divisor once per input clock; mode 3 counts by two per clock through
  // each half, which a reader sees as the same position in the period.
  const Tick intoPeriod = config_.now() - periodTime(edges_);
  const std::int64_t clocks = static_cast<std::int64_t>((static_cast<__int128>(intoPeriod) * kInputHz) / kSecond);
  const std::int64_t left = static_cast<std::int64_t>(divisor_) - clocks;
  return static_cast<std::uint16_t>(left <= 0 ? 1 : left);
}

std::uint8_t Pit8253::readPort(std::uint16_t port) {
  if (port != 0x40) return 0xFF;  // channels 1 and 2 are not emulated
  const std::uint16_t value = latched_ ? latch_ : currentCount();
  std::uint8_t out;
  switch (accessMode_) {
    case 1:
      out = value & 0xFF;
      latched_ = false;
      break;
    case 2:
      out = value >> 8;
      latched_ = false;
      break;
    default:
      out = readHigh_ ? value >> 8 : value & 0xFF;
      if (readHigh_) latched_ = false;
      readHigh_ = !readHigh_;
  }
  return out;
}

void Pit8253::writePort(std::uint16_t port, std::uint8_t value) {
  if (port == 0x43) {
    if ((value >> 6) != 0) return;  // other channels
    const std::uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
      if (!latched_) {
        latch_ = currentCount();
        latched_ = true;
        readHigh_ = false;
      }
      return;
    }
    accessMode_ = access;
    mode_ = (value >> 1) & 7;
    writeHigh_ = false;
    readHigh_ = false;
    latched_ = false;
    // A new control word stops the output until the count is written.
    counting_ = false;
    scheduleEdge();
    return;
  }
  if (port != 0x40) return;
  switch (accessMode_) {
    case 1: start(value); break;
    case 2: start(std::uint32_t{value} << 8); break;
    default:
      if (!writeHigh_) {
        pendingLow_ = value;
        writeHigh_ = true;
      } else {
        writeHigh_ = false;
        start(pendingLow_ | (std::uint32_t{value} << 8));
      }
  }
}

}  // namespace pc
