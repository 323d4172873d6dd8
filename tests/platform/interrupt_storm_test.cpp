// Interrupts that come back before their handlers return: the 8259 keeps such a request waiting
// while its line is in service, and in a storm the machine holds the program back but still runs
// the host's events and point hook, so that a stop (--until, a closed window, a signal) ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/interrupts.hpp"
#include "platform/ports.hpp"
#include "platform/sound_blaster.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using pc::CardModel;
using pc::kMicrosecond;
using pc::kMillisecond;
using pc::Tick;
using testing_pc::FreshMachine;

TEST(Pic8259, RequestRaisedWhileInServiceWaitsForTheEndOfInterrupt) {
  struct Case {
    int inService, raised;
    int pendingBeforeEoi;  // -1: held back
  };
  const std::vector<Case> cases = {
      {5, 5, -1},  // the same line again
      {3, 5, -1},  // a lower priority
      {5, 3, 3},   // a higher priority goes through at once
      {0, 7, -1},
  };
  for (const Case& c : cases) {
    pc::Pic8259 pic(pc::Pic8259::Config{0x08, 0x00});
    pic.raise(c.inService);
    ASSERT_EQ(pic.pending(), c.inService);
    EXPECT_EQ(pic.acknowledge(c.inService), 0x08 + c.inService);
    pic.raise(c.raised);
    EXPECT_TRUE(pic.irr() & (1u << c.raised)) << c.inService << " in service, " << c.raised << " raised";
    EXPECT_EQ(pic.pending(), c.pendingBeforeEoi) << c.inService << " in service, " << c.raised << " raised";
    pic.writePort(0x20, 0x20);  // non-specific EOI
    EXPECT_EQ(pic.pending(), c.raised) << "after the EOI";
  }
}

// The card's handler as a driver writes it: acknowledge the card, then the EOI.
struct CardHandler {
  std::uint16_t base = 0x220;
  unsigned calls = 0;
} g_handler;

void CardInterrupt() {
  ++g_handler.calls;
  pc::inb(static_cast<std::uint16_t>(g_handler.base + 0x0E));
  pc::inb(static_cast<std::uint16_t>(g_handler.base + 0x0F));
  pc::outb(0x20, 0x20);
}

struct Stop {};

// What the host saw of a run.
struct Watched {
  int exitCode = -1;
  bool stopped = false;
  Tick endedAt = 0;
  int foregroundSteps = 0;
  std::vector<Tick> hookTimes;
  std::vector<std::uint64_t> hookDeliveries;  // interrupts delivered by each hook call

  Tick longestHookGap() const {
    Tick gap = 0;
    for (std::size_t i = 1; i < hookTimes.size(); ++i) gap = std::max(gap, hookTimes[i] - hookTimes[i - 1]);
    return gap;
  }
  std::uint64_t mostDeliveriesBetweenHooks() const {
    std::uint64_t most = 0;
    for (std::size_t i = 1; i < hookDeliveries.size(); ++i)
      most = std::max(most, hookDeliveries[i] - hookDeliveries[i - 1]);
    return most;
  }
};

constexpr Tick kUntil = 50 * kMillisecond;
constexpr int kSteps = 40;  // the program's own 1 ms steps after it starts the card

// The port accesses of the found inputs: the DMA channel in auto-init mode and unmasked, then the
// DSP bytes; the handler on the card's line, and the program going on in 1 ms steps. The host
// stops the PC at kUntil with an event, or from its point hook after `hookStopsAfter` calls.
Watched RunCard(CardModel model, std::uint8_t irq, std::uint8_t dma, const std::vector<std::uint8_t>& dsp,
                int hookStopsAfter = 0) {
  pc::MachineConfig config;
  config.card = {model, 0x220, irq, dma};
  FreshMachine m(config);
  Watched w;
  g_handler = CardHandler{};
  m->events().schedule(kUntil, [] { throw Stop{}; });
  m->hooks.onPoint = [&] {
    w.hookTimes.push_back(m->now());
    w.hookDeliveries.push_back(m->interruptsDelivered());
    if (hookStopsAfter > 0 && static_cast<int>(w.hookTimes.size()) >= hookStopsAfter) throw Stop{};
  };
  try {
    w.exitCode = m.run([&] {
      pc::SetIntVec(static_cast<std::uint8_t>(8 + irq), pc::VectorFor(CardInterrupt));
      pc::outb(0x21, static_cast<std::uint8_t>(pc::inb(0x21) & ~(1u << irq)));
      pc::outb(0x0B, static_cast<std::uint8_t>(0x58 | dma));
      pc::outb(0x0A, dma);
      for (std::uint8_t b : dsp) pc::outb(0x22C, b);
      for (int i = 0; i < kSteps; ++i) {
        m->point(kMillisecond);
        ++w.foregroundSteps;
      }
    });
  } catch (const Stop&) {
    w.stopped = true;
  }
  w.endedAt = m->now();
  return w;
}

struct StormCase {
  const char* what;
  CardModel model;
  std::uint8_t irq, dma;
  std::vector<std::uint8_t> dsp;
  bool storms;
};

// The inputs the card fuzz target once hung on (fuzz/regressions/dsp_stream_fuzz/), and the same
// program at a rate the handler keeps up with.
const std::vector<StormCase> kStormCases = {
    {"plain card, 0xC4 (not one of its commands) after time constant 0xFF",
     CardModel::sb,
     3,
     3,
     {0x40, 0xFF, 0xC4},
     false},
    {"16, 0xC6 1-byte auto-init blocks at 1 MHz", CardModel::sb16, 5, 1, {0x40, 0xFF, 0xC6, 0x00, 0x00, 0x00}, true},
    {"16, 0xC6 1-byte auto-init blocks at 22 kHz", CardModel::sb16, 5, 1, {0x40, 0xD3, 0xC6, 0x00, 0x00, 0x00}, false},
};

TEST(InterruptStorm, HoldsTheProgramBackWhileTheHostsEventStillStopsThePc) {
  for (const StormCase& c : kStormCases) {
    const Watched w = RunCard(c.model, c.irq, c.dma, c.dsp);
    if (!c.storms) {
      EXPECT_FALSE(w.stopped) << c.what << ": the program ends by itself";
      EXPECT_EQ(w.exitCode, 0) << c.what;
      EXPECT_EQ(w.foregroundSteps, kSteps) << c.what;
      EXPECT_LT(w.endedAt, kUntil) << c.what;
      continue;
    }
    EXPECT_TRUE(w.stopped) << c.what << ": only the host's stop ends it";
    EXPECT_EQ(w.endedAt, kUntil) << c.what << ": at the event's own time";
    EXPECT_EQ(w.foregroundSteps, 0) << c.what << ": the program gets no further while the storm lasts";
    EXPECT_LE(w.longestHookGap(), pc::Machine::kStormSlice + 10 * kMicrosecond) << c.what;
    EXPECT_GE(w.hookTimes.size(), static_cast<std::size_t>(kUntil / pc::Machine::kStormSlice) - 2) << c.what;
    EXPECT_LE(w.mostDeliveriesBetweenHooks(), pc::Machine::kStormDeliveries) << c.what;
    EXPECT_GT(g_handler.calls, 10000u) << c.what << ": a storm indeed, one interrupt every few microseconds";
  }
}

TEST(InterruptStorm, PointHookThatStopsThePcEndsTheStorm) {
  // As the session does after a closed window or SIGTERM: a hook that throws.
  const StormCase& c = kStormCases[1];
  const Watched w = RunCard(c.model, c.irq, c.dma, c.dsp, 5);
  EXPECT_TRUE(w.stopped);
  EXPECT_EQ(w.hookTimes.size(), 5u);
  EXPECT_LE(w.endedAt, 5 * (pc::Machine::kStormSlice + 10 * kMicrosecond));
  EXPECT_EQ(w.foregroundSteps, 0);
}

TEST(InterruptStorm, HandlersThatTakeNoTimeStillLetTheHostIn) {
  // A device that asserts its line again as the handler acknowledges it, and a handler that
  // costs no emulated time: the bound on deliveries alone returns control to the host.
  FreshMachine m;
  static pc::Machine* machine = nullptr;
  machine = &*m;
  std::vector<std::uint64_t> deliveries;
  m->hooks.onPoint = [&] {
    deliveries.push_back(m->interruptsDelivered());
    if (deliveries.size() == 4) throw Stop{};
  };
  bool stopped = false;
  try {
    m.run([] {
      pc::SetIntVec(0x0B, pc::VectorFor([] {
                      machine->pic().raise(3);
                      machine->pic().writePort(0x20, 0x20);
                    }));
      pc::DisableInterrupts();
      pc::outb(0x21, 0x00);
      machine->pic().raise(3);
      pc::EnableInterrupts();
    });
  } catch (const Stop&) {
    stopped = true;
  }
  ASSERT_TRUE(stopped);
  ASSERT_EQ(deliveries.size(), 4u);
  for (std::size_t i = 1; i < deliveries.size(); ++i)
    EXPECT_EQ(deliveries[i] - deliveries[i - 1], pc::Machine::kStormDeliveries) << "hook call " << i;
}

}  // namespace
