// Intel 8237A DMA controller: the first (8-bit) controller of an AT, channels 0..3, with the
// 74LS612 page registers that extend its 16-bit addresses to 24 bits.
//
// Emulated: per channel the base and current address and word count (written and read through
// the byte-pointer flip-flop, low byte first; a write sets base and current together), the mode
// register (transfer type, auto-initialisation, address increment or decrement, single, block,
// demand or cascade), the mask bit (single-channel 0x0A, clear-all 0x0E, write-all 0x0F), terminal
// count (TC) with its status bits, which a read of the status register clears, the request bits
// of the status register (a device's DREQ and the software request register), master clear,
// the command register's controller-disable bit, and the page registers. A device takes bytes
// through transferToDevice(): each byte comes from physical address page << 16 | current address;
// the address wraps within its 64 KiB page as on the real part (the page register does not
// count). At TC a channel without auto-initialisation sets its own mask bit; one with it reloads
// current address and count from the base registers and stays unmasked.
// Not emulated: the second controller (16-bit channels 4..7) and its cascade, memory-to-memory
// transfers, DREQ/DACK sense polarity, priority rotation, the temporary register's contents
// (reads 0), write and verify transfers (the device is given 0xFF and memory is not written),
// and bus timing: a transfer costs no emulated time.
//
//   0x00 0x02 0x04 0x06   channel 0..3 address (r/w, two bytes via the flip-flop)
//   0x01 0x03 0x05 0x07   channel 0..3 word count, transfers - 1 (r/w, two bytes)
//   0x08  read: status (bits 0..3 TC reached, bits 4..7 request)   write: command
//   0x09  write: request register (bit 2 set/clear, bits 1..0 channel)
//   0x0A  write: single mask bit (bit 2 set/clear, bits 1..0 channel)
//   0x0B  write: mode (7..6 demand/single/block/cascade, 5 decrement, 4 auto-init,
//                      3..2 verify/write/read, 1..0 channel)
//   0x0C  write: clear the byte-pointer flip-flop
//   0x0D  write: master clear   read: temporary register
//   0x0E  write: clear all mask bits
//   0x0F  write: all mask bits (bits 0..3)
//   0x87 0x83 0x81 0x82   page of channel 0, 1, 2, 3 (r/w)
// Reads of the write-only registers return 0xFF.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/port_bus.hpp"

namespace pc {

class Dma8237 : public IoDevice {
 public:
  static constexpr int kChannels = 4;

  struct Config {
    const std::uint8_t* memory = nullptr;  // the physical address space
    std::uint32_t memoryBytes = 0;         // addresses at or beyond this read as 0xFF
  };

  // What a device on a channel hears from the controller. `beforeAccess` runs before any of the
  // controller's registers is read or written, so the device can take the bytes it was due
  // until now under the old settings; `serviceable` runs after a register write that made the
  // channel able to serve requests again (unmasked, controller enabled).
  struct DeviceHooks {
    std::function<void()> beforeAccess;
    std::function<void()> serviceable;
  };

  explicit Dma8237(const Config& config) : config_(config) { reset(); }
  void reset();  // power-on: as a master clear, with addresses, counts, modes and pages zero

  void connect(int channel, DeviceHooks hooks);

  // Serves up to `count` requests of the device on `channel` with a read transfer (memory to
  // device) and returns how many were served; fewer when the channel is masked or cascaded, the
  // controller disabled, or TC ended a transfer that does not auto-initialise.
  std::size_t transferToDevice(int channel, std::uint8_t* out, std::size_t count);
  // Whether a request on the channel would be served now.
  bool serviceable(int channel) const;
  // The device's DREQ line, shown in the status register's request bits.
  void setRequest(int channel, bool asserted);

  std::uint8_t readPort(std::uint16_t port) override;
  void writePort(std::uint16_t port, std::uint8_t value) override;

  // Register views for tests and debugging.
  std::uint16_t currentAddress(int channel) const { return channels_[channel].currentAddress; }
  std::uint16_t currentCount(int channel) const { return channels_[channel].currentCount; }
  std::uint8_t page(int channel) const { return channels_[channel].page; }
  std::uint8_t mode(int channel) const { return channels_[channel].mode; }
  bool masked(int channel) const { return (mask_ >> channel) & 1; }

 private:
  struct Channel {
    std::uint16_t baseAddress = 0, currentAddress = 0;
    std::uint16_t baseCount = 0, currentCount = 0;
    std::uint8_t mode = 0;
    std::uint8_t page = 0;
  };
  enum class Transfer : std::uint8_t { verify = 0, write = 1, read = 2, illegal = 3 };
  static constexpr std::uint8_t kModeAutoInit = 0x10, kModeDecrement = 0x20, kModeCascade = 0xC0;
  static constexpr std::uint8_t kCommandDisable = 0x04;

  void masterClear();
  void writeWord(std::uint16_t& base, std::uint16_t& current, std::uint8_t value);
  std::uint8_t readWord(std::uint16_t value);
  void notifyBefore();
  void copyFromMemory(std::uint32_t physical, std::uint8_t* out, std::size_t n) const;

  Config config_;
  std::array<Channel, kChannels> channels_{};
  std::array<DeviceHooks, kChannels> devices_{};
  std::uint8_t mask_ = 0x0F;
  std::uint8_t command_ = 0;
  std::uint8_t terminalCount_ = 0;    // status bits 0..3
  std::uint8_t softwareRequest_ = 0;  // request register, bits 0..3
  std::uint8_t deviceRequest_ = 0;    // DREQ lines, bits 0..3
  bool flipFlopHigh_ = false;         // the next address/count byte is the high one
};

}  // namespace pc
