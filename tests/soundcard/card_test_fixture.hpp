// A machine fitted with the emulated Sound Blaster of platform/ (a Pro at 220h, line 5, channel 1
// unless a test fits another), the driver in its load-time state as every power-on leaves it, what
// the card took from memory, and helpers that read a port trace as the card sees it. FakeCard
// (fake_card.hpp) stands in only where a test needs a card that misbehaves.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/machine.hpp"
#include "platform/ports.hpp"
#include "platform/sound_blaster.hpp"
#include "soundcard/card_setup.hpp"
#include "soundcard/card_state.hpp"
#include "soundcard/dsp.hpp"
#include "tests/soundcard/fake_card.hpp"
#include "tests/support/fresh_machine.hpp"

namespace testing_card {

// The accesses of a trace, without their times.
struct Access {
  std::uint16_t port;
  bool write;
  std::uint8_t value;
  Access(std::uint16_t port, bool write, std::uint8_t value) : port(port), write(write), value(value) {}
  explicit Access(const pc::PortAccess& a) : port(a.port), write(a.write), value(a.value) {}
  bool operator==(const Access&) const = default;
};
inline std::vector<Access> Accesses(const std::vector<pc::PortAccess>& trace) {
  std::vector<Access> out;
  for (const auto& a : trace) out.emplace_back(a);
  return out;
}
inline std::vector<Access> Writes(const std::vector<pc::PortAccess>& trace) {
  std::vector<Access> out;
  for (const auto& a : trace)
    if (a.write) out.emplace_back(a);
  return out;
}
inline Access W(std::uint16_t port, std::uint8_t value) { return {port, true, value}; }
inline Access R(std::uint16_t port, std::uint8_t value) { return {port, false, value}; }
inline void PrintTo(const Access& a, std::ostream* os) {
  *os << (a.write ? "W(" : "R(") << std::hex << "0x" << a.port << ", 0x" << int{a.value} << ")";
}

// The expected traces count the DSP's busy time in the bus cycles of the polls that see it.
static_assert(pc::SoundBlaster::kWriteBusy == 5 * pc::cost::kPortAccess);

inline pc::MachineConfig WithCard(pc::CardConfig card) {
  return testing_pc::Configured([&](auto& c) { c.card = card; });
}
inline pc::MachineConfig NoBuiltInCard() { return WithCard({.model = pc::CardModel::none}); }
inline pc::CardConfig Pro(std::uint16_t port = 0x220, std::uint8_t irq = 5, std::uint8_t dma = 1) {
  return {pc::CardModel::pro, port, irq, dma};
}

// The bytes the DSP was given (writes to base + 0x0C), in order.
inline std::vector<std::uint8_t> DspBytes(const std::vector<pc::PortAccess>& trace, std::uint16_t base = 0x220) {
  std::vector<std::uint8_t> out;
  for (const auto& a : trace)
    if (a.write && a.port == base + 0x0C) out.push_back(a.value);
  return out;
}

// DSP bytes split into commands with their parameters, by the parameter counts of `model`'s DSP.
inline std::vector<std::vector<std::uint8_t>> DspCommands(const std::vector<std::uint8_t>& bytes,
                                                          pc::CardModel model = pc::CardModel::pro) {
  const auto& table = pc::SoundBlaster::CommandsOf(model);
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = std::min<std::size_t>(1 + table.parameters[bytes[i]], bytes.size() - i);
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  return out;
}

// Every byte written to the DSP found it ready, as the driver's wait does it: the access just
// before it read 0x7F from the write-status port; and after the trace's first DSP byte that port
// read busy (0xFF) only within kWriteBusy of the last byte the DSP took, as the real DSP does.
inline void ExpectDspWritesWaitedForReady(const std::vector<pc::PortAccess>& trace, std::uint16_t base = 0x220) {
  const auto dsp = static_cast<std::uint16_t>(base + 0x0C);
  std::optional<pc::Tick> lastByte;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const pc::PortAccess& a = trace[i];
    if (a.port != dsp) continue;
    if (a.write) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(Access(trace[i - 1]), R(dsp, 0x7F)) << "before DSP byte " << i;
      lastByte = a.when;
    } else if (lastByte) {
      EXPECT_EQ(a.value == 0xFF, a.when < *lastByte + pc::SoundBlaster::kWriteBusy) << "poll " << i;
    }
  }
}

class CardTest : public ::testing::Test {
 protected:
  explicit CardTest(pc::CardConfig card = Pro()) : m(WithCard(card)) { listen(m); }

  // Powers the machine on again with `card` fitted; the driver's globals go back to their
  // load-time values with it.
  void refit(pc::CardConfig card) {
    m->powerOn(WithCard(card));
    heard.clear();
  }
  pc::SoundBlaster& card() { return *m->soundBlaster(); }
  void listen(testing_pc::FreshMachine& machine) {
    machine->hooks.onAudio = [this](const std::uint8_t* p, std::size_t n, int, int) {
      heard.insert(heard.end(), p, p + n);
    };
  }
  // The emulated memory from `at`, as many bytes as were heard: what the card should have played.
  std::vector<std::uint8_t> memory(std::uint32_t at, std::size_t n) { return {m->memory() + at, m->memory() + at + n}; }

  testing_pc::FreshMachine m;
  std::vector<std::uint8_t> heard;  // every byte the card took from memory, in order
};

// A machine with no card of its own, for the fakes that misbehave on purpose.
class FakeCardTest : public ::testing::Test {
 protected:
  FakeCardTest() : m(NoBuiltInCard()) {}

  FakeCard& addCard(FakeCard::Config config = {}) {
    cards.push_back(std::make_unique<FakeCard>(*m, config));
    return *cards.back();
  }

  testing_pc::FreshMachine m;
  std::vector<std::unique_ptr<FakeCard>> cards;
};

}  // namespace testing_card
