// A polling loop on input status 1 through inbUntil against the same loop written out read by
// read: the same reads at the same ticks, the same interrupts at the same ticks, the same sound
// and point hooks, while the machine skips the reads that cannot differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/interrupts.hpp"
#include "platform/machine.hpp"
#include "platform/ports.hpp"

namespace {

struct Case {
  const char* name;
  pc::Vga::Timing timing;
  std::uint16_t timerDivisor;  // 0: the BIOS's 18.2 Hz
  bool cardPlays;
  pc::Tick hookInterval;  // 0: no point hook
  bool interruptsOn;
};

struct Outcome {
  std::vector<pc::PortAccess> ports;
  std::vector<pc::Tick> interrupts, hooks;
  std::vector<std::uint8_t> sound;
  pc::Tick end = 0;
  bool operator==(const Outcome&) const = default;
};

std::vector<pc::Tick>* g_interrupts = nullptr;

void TimerInterrupt() {
  g_interrupts->push_back(pc::Machine::current()->now());
  pc::outb(0x20, 0x20);
}

void CardInterrupt() {
  g_interrupts->push_back(-pc::Machine::current()->now());
  pc::inb(0x22E);
  pc::outb(0x20, 0x20);
}

void DspWrite(std::uint8_t value) {
  while (pc::inb(0x22C) & 0x80) {
  }
  pc::outb(0x22C, value);
}

// Waits of every shape a program makes: for the retrace to start and to end, for the display
// to be enabled or disabled, and for both bits at once.
struct Wait {
  std::uint8_t mask, want;
};
constexpr Wait kWaits[] = {{0x08, 0x00}, {0x08, 0x08}, {0x01, 0x00}, {0x01, 0x01}, {0x08, 0x00},
                           {0x08, 0x08}, {0x09, 0x09}, {0x09, 0x00}, {0x08, 0x08}, {0x08, 0x00}};

Outcome Waits(const Case& c, bool polled, bool recorded = true) {
  pc::MachineConfig config;
  config.vgaTiming = c.timing;
  pc::Machine m(config);
  Outcome out;
  g_interrupts = &out.interrupts;
  if (recorded) m.ports().record(&out.ports);
  m.hooks.onAudio = [&](const std::uint8_t* p, std::size_t n, int, int) { out.sound.insert(out.sound.end(), p, p + n); };
  if (c.hookInterval) {
    m.hooks.pointInterval = c.hookInterval;
    m.hooks.onPoint = [&] { out.hooks.push_back(m.now()); };
  }
  m.run([&] {
    pc::SetIntVec(0x08, pc::VectorFor(TimerInterrupt));
    if (c.timerDivisor) {
      pc::outb(0x43, 0x36);
      pc::outb(0x40, c.timerDivisor & 0xFF);
      pc::outb(0x40, c.timerDivisor >> 8);
    }
    if (c.cardPlays) {
      pc::SetIntVec(0x0D, pc::VectorFor(CardInterrupt));
      pc::outb(0x21, pc::inb(0x21) & ~0x20);
      for (std::uint32_t i = 0; i < 4096; ++i) m.memory()[0x20000 + i] = static_cast<std::uint8_t>(i * 7);
      for (auto [port, value] : std::initializer_list<std::pair<std::uint16_t, std::uint8_t>>{
               {0x0A, 5}, {0x0C, 0}, {0x0B, 0x59}, {0x02, 0}, {0x02, 0}, {0x03, 0xFF}, {0x03, 0x0F}, {0x83, 2}, {0x0A, 1}})
        pc::outb(port, value);
      pc::outb(0x226, 1);
      pc::outb(0x226, 0);
      while (pc::inb(0x22E) < 0x80 || pc::inb(0x22A) != 0xAA) {
      }
      for (std::uint8_t b : {0xD1, 0x40, 0xD3, 0x48, 0xFF, 0x01, 0x1C}) DspWrite(b);  // 512-byte blocks
    }
    if (!c.interruptsOn) pc::DisableInterrupts();
    for (int round = 0; round < 4; ++round) {
      for (const Wait& w : kWaits) {
        if (polled) {
          pc::inbUntil(0x3DA, w.mask, w.want);
        } else {
          while ((pc::inb(0x3DA) & w.mask) != w.want) {
          }
        }
      }
    }
  });
  out.end = m.now();
  m.ports().record(nullptr);
  return out;
}

TEST(Polling, InbUntilMakesTheLoopsReadsInterruptsAndSoundExactly) {
  const Case cases[] = {
      {"quiet", {}, 0, false, 0, true},
      {"a 1 kHz timer", {}, 1193, false, 0, true},
      {"a timer tick every other read", {}, 2, false, 0, true},
      {"the card playing", {}, 0, true, 0, true},
      {"timer, card and a point hook", {}, 2000, true, pc::kMillisecond, true},
      {"a hook every 10 us", {}, 0, false, 10 * pc::kMicrosecond, true},
      {"interrupts off", {}, 1193, true, 0, false},
      {"a 60 Hz display", {1'000'000'000'000LL, 60'000}, 1193, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome loop = Waits(c, false), polled = Waits(c, true);
    ASSERT_GT(loop.ports.size(), 1000u);
    EXPECT_EQ(polled.ports.size(), loop.ports.size());
    EXPECT_TRUE(polled.ports == loop.ports);
    for (std::size_t i = 0; i < std::min(polled.ports.size(), loop.ports.size()); ++i)
      if (!(polled.ports[i] == loop.ports[i])) {
        ADD_FAILURE() << "access " << i << ": port " << polled.ports[i].port << " at " << polled.ports[i].when << " gave "
                      << int(polled.ports[i].value) << ", the loop's at " << loop.ports[i].when << " gave "
                      << int(loop.ports[i].value) << " (port " << loop.ports[i].port << ")";
        break;
      }
    EXPECT_EQ(polled.interrupts, loop.interrupts);
    EXPECT_EQ(polled.hooks, loop.hooks);
    EXPECT_EQ(polled.sound, loop.sound);
    EXPECT_EQ(polled.end, loop.end);
    // Without a recorder the skipped reads are not made at all: the rest is the same.
    const Outcome unrecorded = Waits(c, true, false);
    EXPECT_EQ(unrecorded.interrupts, loop.interrupts);
    EXPECT_EQ(unrecorded.hooks, loop.hooks);
    EXPECT_EQ(unrecorded.sound, loop.sound);
    EXPECT_EQ(unrecorded.end, loop.end);
  }
}

TEST(Polling, ReadsThatCannotDifferAreMadeInOneStep) {
  pc::Machine m;
  m.run([&] {
    pc::DisableInterrupts();  // no timer tick in the way
    const std::uint8_t v = pc::inb(0x3DA);
    const pc::Tick before = m.now();
    const std::int64_t skipped = m.repeatSteadyReads(0x3DA, 0x08, v, pc::cost::kPortAccess);
    EXPECT_GT(skipped, 10'000);  // most of a frame
    EXPECT_EQ(m.now(), before + skipped * pc::cost::kPortAccess);
    EXPECT_EQ(pc::inb(0x3DA) & 0x08, 0x08);  // the next read is the edge
    // A port with a device that promises nothing is read each time.
    EXPECT_EQ(m.repeatSteadyReads(0x3C9, 0xFF, 0, pc::cost::kPortAccess), 0);
  });
}

}  // namespace
