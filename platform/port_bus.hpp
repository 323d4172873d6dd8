// The I/O port space: 65536 byte ports, each decoded by at most one device.
// Devices register ranges through RAII handles; an undecoded port reads 0xFF and ignores writes,
// as on an ISA bus with nothing driving the data lines. A recorder can log every access for
// tests that check exact port sequences.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.hpp"

namespace pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual std::uint8_t readPort(std::uint16_t port) = 0;
  virtual void writePort(std::uint16_t port, std::uint8_t value) = 0;
  // The first tick from which a read of `port` may give another value under `mask` than a read
  // at `now`, with no access or event between; reads before it have no effect of their own.
  // `now` promises nothing.
  virtual Tick steadyUntil(std::uint16_t port, std::uint8_t mask, Tick now) {
    (void)port, (void)mask;
    return now;
  }
};

struct PortAccess {
  Tick when;
  std::uint16_t port;
  bool write;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

class PortBus {
 public:
  class Registration {
   public:
    Registration() = default;
    Registration(PortBus* bus, std::uint16_t first, std::uint16_t count) : bus_(bus), first_(first), count_(count) {}
    Registration(Registration&& o) noexcept { *this = std::move(o); }
    Registration& operator=(Registration&& o) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { release(); }
    void release();

   private:
    PortBus* bus_ = nullptr;
    std::uint16_t first_ = 0, count_ = 0;
  };

  PortBus() { devices_.fill(nullptr); }
  [[nodiscard]] Registration attach(IoDevice* device, std::uint16_t first, std::uint16_t count = 1);

  std::uint8_t read(std::uint16_t port, Tick now);
  void write(std::uint16_t port, std::uint8_t value, Tick now);
  // See IoDevice::steadyUntil; a port that no device decodes never changes.
  Tick steadyUntil(std::uint16_t port, std::uint8_t mask, Tick now);

  // Records every access from now on into `log` (nullptr stops recording).
  void record(std::vector<PortAccess>* log) { log_ = log; }
  bool recording() const { return log_ != nullptr; }

 private:
  std::array<IoDevice*, 0x10000> devices_;
  std::vector<PortAccess>* log_ = nullptr;
};

}  // namespace pc
