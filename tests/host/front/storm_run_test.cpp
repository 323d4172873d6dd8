// A headless run whose program an interrupt storm holds back still ends when the host asks:
// at --until, or at a second SIGTERM (sent here by an event 20 ms into the storm).
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>

#include "host/front/headless.hpp"
#include "platform/interrupts.hpp"
#include "platform/ports.hpp"

namespace {

using pc::kMillisecond;
using pc::Tick;

int g_steps = 0;  // the program's own steps after it starts the storm

void CardInterrupt() {
  pc::inb(0x22E);
  pc::inb(0x22F);
  pc::outb(0x20, 0x20);
}

// 1-byte auto-init blocks at 1 MHz on the 16, faster than the handler returns.
void Storm() {
  g_steps = 0;
  pc::SetIntVec(0x0D, pc::VectorFor(CardInterrupt));
  pc::outb(0x21, static_cast<std::uint8_t>(pc::inb(0x21) & ~0x20));
  pc::outb(0x0B, 0x59);
  pc::outb(0x0A, 0x01);
  for (std::uint8_t b : {0x40, 0xFF, 0xC6, 0x00, 0x00, 0x00}) pc::outb(0x22C, b);
  for (;;) {
    pc::Delay(1);
    ++g_steps;
  }
}

TEST(StormRun, EndsAtUntilOrASecondSigterm) {
  struct Case {
    const char* what;
    int signals;
    std::optional<Tick> until;
    const char* note;
  };
  const Case cases[] = {
      {"--until", 0, 50 * kMillisecond, "stopped the emulated PC at 0.050 s (--until)"},
      {"two SIGTERMs", 2, std::nullopt, "SIGTERM again before the program ended; stopped the emulated PC"},
  };
  for (const Case& c : cases) {
    host::HostOptions options;
    options.until = c.until;
    pc::Machine machine;
    static int signals;
    signals = c.signals;
    machine.events().schedule(20 * kMillisecond, [] {
      for (int i = 0; i < signals; ++i) std::raise(SIGTERM);
    });
    std::ostringstream out, notes;
    const int code = host::RunHeadless(machine, options, Storm, out, notes);
    EXPECT_EQ(code, 0) << c.what;
    EXPECT_NE(notes.str().find(c.note), std::string::npos) << c.what << ": " << notes.str();
    EXPECT_EQ(g_steps, 0) << c.what << ": the storm held the program back";
    EXPECT_GT(machine.stormSlices(), 0u) << c.what;
    if (c.until)
      EXPECT_EQ(machine.now(), *c.until) << c.what;
    else
      EXPECT_LE(machine.now(), 20 * kMillisecond + 3 * pc::Machine::kStormSlice)
          << c.what << ": within a few of its slices";
  }
}

}  // namespace
