/*
 * Models the controller as registers that the program sets through ports and a transfer routine
 * that the device calls when it wants bytes. Port accesses first let the connected devices catch
 * up through beforeAccess, then touch the registers; a write ends by telling devices whose channel
 * has just become serviceable. transferToDevice() moves bytes in runs and updates address, count,
 * mask and terminal count, the same state that the ports show.
 */
#include "platform/dma8237.hpp"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {
// Page register port of each channel.
constexpr std::array<std::uint16_t, Dma8237::kChannels> kPagePorts = {0x87, 0x83, 0x81, 0x82};
}  // namespace

// Connected device hooks survive a reset, since devices_ is not touched.
void Dma8237::reset() {
  channels_ = {};
  deviceRequest_ = 0;
  masterClear();
}

// Leaves the channels' addresses, counts, modes and pages as they are, but masks all four, so a
// channel needs unmasking before it is served again.
void Dma8237::masterClear() {
  command_ = 0;
  terminalCount_ = 0;
  softwareRequest_ = 0;
  flipFlopHigh_ = false;
  mask_ = 0x0F;
}

void Dma8237::connect(int channel, DeviceHooks hooks) {
  if (channel >= 0 && channel < kChannels) devices_[channel] = std::move(hooks);
}

bool Dma8237::serviceable(int channel) const {
  if (channel < 0 || channel >= kChannels) return false;
  if (command_ & kCommandDisable) return false;
  if ((mask_ >> channel) & 1) return false;
  return (channels_[channel].mode & 0xC0) != kModeCascade;
}

// Affects the status register alone; transferToDevice() does not look at the request bits.
void Dma8237::setRequest(int channel, bool asserted) {
  if (channel < 0 || channel >= kChannels) return;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << channel);
  deviceRequest_ = asserted ? (deviceRequest_ | bit) : (deviceRequest_ & ~bit);
}

void Dma8237::copyFromMemory(std::uint32_t physical, std::uint8_t* out, std::size_t n) const {
  const std::uint32_t end = config_.memoryBytes;
  const std::size_t inside = physical >= end ? 0 : std::min<std::size_t>(n, end - physical);
  if (inside) std::memcpy(out, config_.memory + physical, inside);
  if (inside < n) std::memset(out + inside, 0xFF, n - inside);  // no memory answers there
}

std::size_t Dma8237::transferToDevice(int channel, std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  // serviceable() is checked again for each run: TC without auto-initialisation masks the channel
  // and ends the loop, while a reloaded channel goes on filling the same buffer.
  while (done < count && serviceable(channel)) {
    Channel& c = channels_[channel];
    // The register holds transfers minus one, so 0xFFFF means 65536, which needs the wider type.
    const std::uint32_t untilTc = std::uint32_t{c.currentCount} + 1;
    const bool decrement = c.mode & kModeDecrement;
    const auto type = static_cast<Transfer>((c.mode >> 2) & 3);
    // A run ends at the request, TC or the page edge, whichever is first. Counting up from 0xFFF0
    // with count 0x1F and 32 bytes wanted, the first run takes 16 bytes and wraps the address to
    // 0; the second takes the other 16 and reaches TC.
    std::size_t n = std::min<std::size_t>(count - done, untilTc);
    // One run stays inside the page: the address counter wraps at 16 bits.
    n = std::min<std::size_t>(n, decrement ? std::uint32_t{c.currentAddress} + 1 : 0x10000u - c.currentAddress);
    const std::uint32_t pageBase = std::uint32_t{c.page} << 16;
    if (type != Transfer::read) {
      std::memset(out + done, 0xFF, n);
    } else if (!decrement) {
      copyFromMemory(pageBase | c.currentAddress, out + done, n);
    } else {
      // Downwards from the address: the same bytes as upwards from the run's low end, reversed.
      copyFromMemory(pageBase | (c.currentAddress - (n - 1)), out + done, n);
      // From address 5 with n = 4, bytes 2 to 5 are copied and handed over as 5, 4, 3, 2.
      std::reverse(out + done, out + done + n);
    }
    c.currentAddress = static_cast<std::uint16_t>(decrement ? c.currentAddress - n : c.currentAddress + n);
    c.currentCount = static_cast<std::uint16_t>(c.currentCount - n);  // 0 - 1 = 0xFFFF at TC
    done += n;
    if (n == untilTc) {
      terminalCount_ |= static_cast<std::uint8_t>(1u << channel);
      softwareRequest_ &= static_cast<std::uint8_t>(~(1u << channel));
      if (c.mode & kModeAutoInit) {
        c.currentAddress = c.baseAddress;
        c.currentCount = c.baseCount;
      } else {
        mask_ |= static_cast<std::uint8_t>(1u << channel);
      }
    }
  }
  return done;
}

void Dma8237::notifyBefore() {
  for (auto& d : devices_)
    if (d.beforeAccess) d.beforeAccess();
}

std::uint8_t Dma8237::readWord(std::uint16_t value) {
  const std::uint8_t b = flipFlopHigh_ ? value >> 8 : value & 0xFF;
  flipFlopHigh_ = !flipFlopHigh_;
  return b;
}

void Dma8237::writeWord(std::uint16_t& base, std::uint16_t& current, std::uint8_t value) {
  if (flipFlopHigh_)
    base = static_cast<std::uint16_t>((base & 0x00FF) | (value << 8));
  else
    base = static_cast<std::uint16_t>((base & 0xFF00) | value);
  // Copies both halves, so writing one byte also discards the progress in the other. With base
  // 0x1234 and current 0x1310, a low byte of 0x78 sets both to 0x1278.
  current = base;
  flipFlopHigh_ = !flipFlopHigh_;
}

std::uint8_t Dma8237::readPort(std::uint16_t port) {
  // Must come before the registers are read, so that a device's overdue transfers show in the
  // count and TC bits returned.
  notifyBefore();
  if (port < 0x08) {
    const Channel& c = channels_[port >> 1];
    return readWord((port & 1) ? c.currentCount : c.currentAddress);
  }
  for (int ch = 0; ch < kChannels; ++ch)
    if (port == kPagePorts[ch]) return channels_[ch].page;
  switch (port) {
    case 0x08: {
      const std::uint8_t status =
          static_cast<std::uint8_t>(terminalCount_ | ((deviceRequest_ | softwareRequest_) << 4));
      terminalCount_ = 0;
      return status;
    }
    case 0x0D: return 0;  // temporary register: only memory-to-memory transfers fill it
    default: return 0xFF;
  }
}

void Dma8237::writePort(std::uint16_t port, std::uint8_t value) {
  notifyBefore();
  std::array<bool, kChannels> before{};
  // Taken after notifyBefore(), whose hooks may run a channel to TC and mask it; comparing with
  // this snapshot reports just the channels that this write enabled.
  for (int ch = 0; ch < kChannels; ++ch) before[ch] = serviceable(ch);

  if (port < 0x08) {
    Channel& c = channels_[port >> 1];
    if (port & 1)
      writeWord(c.baseCount, c.currentCount, value);
    else
      writeWord(c.baseAddress, c.currentAddress, value);
  } else {
    bool page = false;
    for (int ch = 0; ch < kChannels; ++ch)
      if (port == kPagePorts[ch]) {
        channels_[ch].page = value;
        page = true;
      }
    if (!page) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << (value & 3));
      switch (port) {
        case 0x08: command_ = value; break;
        case 0x09: softwareRequest_ = (value & 4) ? (softwareRequest_ | bit) : (softwareRequest_ & ~bit); break;
        case 0x0A: mask_ = (value & 4) ? (mask_ | bit) : (mask_ & ~bit); break;
        case 0x0B: channels_[value & 3].mode = value; break;
        case 0x0C: flipFlopHigh_ = false; break;
        case 0x0D: masterClear(); break;
        case 0x0E: mask_ = 0; break;
        case 0x0F: mask_ = value & 0x0F; break;
        default: break;
      }
    }
  }

  for (int ch = 0; ch < kChannels; ++ch)
    if (!before[ch] && serviceable(ch) && devices_[ch].serviceable) devices_[ch].serviceable();
}

}  // namespace pc
