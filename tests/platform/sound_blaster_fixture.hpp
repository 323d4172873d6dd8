// What the Sound Blaster device tests share: a machine fitted with one card model, what the host
// is given of its sound, and the port sequences a DOS program uses to reach the card and the
// motherboard's DMA controller.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/dma8237.hpp"
#include "platform/ports.hpp"
#include "platform/sound_blaster.hpp"
#include "tests/support/fresh_machine.hpp"

namespace testing_sb {

using pc::CardModel;
using pc::kMicrosecond;
using pc::kMillisecond;
using pc::Tick;
using testing_pc::FreshMachine;

inline pc::MachineConfig Card(CardModel model, std::uint16_t port = 0x220, std::uint8_t irq = 5, std::uint8_t dma = 1) {
  pc::MachineConfig c;
  c.card = {model, port, irq, dma};
  return c;
}

inline const char* Name(CardModel m) {
  switch (m) {
    case CardModel::none: return "none";
    case CardModel::sb: return "sb";
    case CardModel::pro: return "pro";
    default: return "sb16";
  }
}

// What the host was given.
struct Heard {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<int, int>> formats;  // channels, rate of each delivery
  bool uniform(int channels, int rate) const {
    for (const auto& f : formats)
      if (f != std::pair{channels, rate}) return false;
    return !formats.empty();
  }
};

inline void Listen(FreshMachine& m, Heard& heard) {
  m->hooks.onAudio = [&heard](const std::uint8_t* p, std::size_t n, int channels, int rate) {
    heard.bytes.insert(heard.bytes.end(), p, p + n);
    heard.formats.emplace_back(channels, rate);
  };
}

// ---- driver-side helpers, as a DOS program talks to the card ----

inline std::uint16_t g_base = 0x220;
inline int g_mostBusyPolls = 0;  // the longest wait any DspWrite saw

inline void DspWrite(std::uint8_t value) {
  int polls = 0;
  while (pc::inb(g_base + 0x0C) & 0x80)
    if (++polls > 100000) {
      ADD_FAILURE() << "DSP stays busy";
      return;
    }
  g_mostBusyPolls = std::max(g_mostBusyPolls, polls);
  pc::outb(g_base + 0x0C, value);
}

inline void DspWrite(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) DspWrite(b);
}

inline void MixerWrite(std::uint8_t reg, std::uint8_t value) {
  pc::outb(g_base + 4, reg);
  pc::outb(g_base + 5, value);
}

inline std::uint8_t MixerRead(std::uint8_t reg) {
  pc::outb(g_base + 4, reg);
  return pc::inb(g_base + 5);
}

constexpr std::uint16_t kAddressPort[4] = {0x00, 0x02, 0x04, 0x06};
constexpr std::uint16_t kCountPort[4] = {0x01, 0x03, 0x05, 0x07};
constexpr std::uint16_t kPagePort[4] = {0x87, 0x83, 0x81, 0x82};

// Leaves the channel masked, programmed for `bytes` transfers from `physical`.
inline void ProgramDma(int ch, std::uint32_t physical, std::uint32_t bytes, std::uint8_t mode = 0x48) {
  pc::outb(0x0A, static_cast<std::uint8_t>(ch + 4));
  pc::outb(0x0C, 0);
  pc::outb(0x0B, static_cast<std::uint8_t>(mode + ch));
  pc::outb(kAddressPort[ch], physical & 0xFF);
  pc::outb(kAddressPort[ch], (physical >> 8) & 0xFF);
  pc::outb(kCountPort[ch], (bytes - 1) & 0xFF);
  pc::outb(kCountPort[ch], ((bytes - 1) >> 8) & 0xFF);
  pc::outb(kPagePort[ch], (physical >> 16) & 0xFF);
}

// Unmasks the channel and returns the tick of that write.
inline Tick Unmask(pc::Machine& m, int ch) {
  const Tick t = m.now();
  pc::outb(0x0A, static_cast<std::uint8_t>(ch));
  return t;
}

inline std::uint8_t Lo(std::uint32_t n) { return (n - 1) & 0xFF; }
inline std::uint8_t Hi(std::uint32_t n) { return ((n - 1) >> 8) & 0xFF; }

inline void Fill(pc::Machine& m, std::uint32_t at, std::size_t n, std::uint8_t seed) {
  for (std::size_t i = 0; i < n; ++i) m.memory()[at + i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
}

inline std::vector<std::uint8_t> Memory(pc::Machine& m, std::uint32_t at, std::size_t n) {
  return {m.memory() + at, m.memory() + at + n};
}

inline bool IrrHas(pc::Machine& m, int line) { return (m.pic().irr() >> line) & 1; }

// The reset as the driver does it: 1, a short counting loop, 0, then up to 100 rounds of
// reading the read-status port and the data port. Returns the round that saw 0xAA, or 0.
inline int DriverReset() {
  pc::outb(g_base + 6, 1);
  pc::outb(g_base + 6, 0);
  for (int round = 1; round <= 100; ++round) {
    pc::inb(g_base + 0x0E);
    if (pc::inb(g_base + 0x0A) == 0xAA) return round;
  }
  return 0;
}

constexpr CardModel kCards[] = {CardModel::sb, CardModel::pro, CardModel::sb16};
constexpr std::uint32_t kBuffer = 0x12345;  // page 1, address 0x2345
constexpr int kDma = 1, kIrq = 5;

}  // namespace testing_sb
