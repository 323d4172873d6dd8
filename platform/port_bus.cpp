/*
 * Dispatches port accesses through a table holding one device pointer per port, which attach fills
 * and the returned Registration clears again when it is released or destroyed.
 */
#include "platform/port_bus.hpp"

#include <cassert>
#include <limits>

namespace pc {

PortBus::Registration& PortBus::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    release();
    bus_ = o.bus_;
    first_ = o.first_;
    count_ = o.count_;
    // With bus_ nulled, the destructor of the moved-from handle releases nothing, so the ports
    // stay attached under the new owner.
    o.bus_ = nullptr;
  }
  return *this;
}

void PortBus::Registration::release() {
  if (!bus_) return;
  // The 32-bit counter lets a range reach the last port: first 0xFFFF with count 1 ends at 0x10000
  // instead of wrapping to 0.
  for (std::uint32_t p = first_; p < std::uint32_t{first_} + count_; ++p) bus_->devices_[p & 0xFFFF] = nullptr;
  bus_ = nullptr;
}

PortBus::Registration PortBus::attach(IoDevice* device, std::uint16_t first, std::uint16_t count) {
  for (std::uint32_t p = first; p < std::uint32_t{first} + count; ++p) {
    assert(devices_[p & 0xFFFF] == nullptr && "two devices decode one port");
    devices_[p & 0xFFFF] = device;
  }
  return Registration(this, first, count);
}

std::uint8_t PortBus::read(std::uint16_t port, Tick now) {
  IoDevice* d = devices_[port];
  const std::uint8_t v = d ? d->readPort(port) : 0xFF;
  if (log_) log_->push_back({now, port, false, v});
  return v;
}

Tick PortBus::steadyUntil(std::uint16_t port, std::uint8_t mask, Tick now) {
  IoDevice* d = devices_[port];
  return d ? d->steadyUntil(port, mask, now) : std::numeric_limits<Tick>::max();
}

void PortBus::write(std::uint16_t port, std::uint8_t value, Tick now) {
  if (log_) log_->push_back({now, port, true, value});
  if (IoDevice* d = devices_[port]) d->writePort(port, value);
}

}  // namespace pc
