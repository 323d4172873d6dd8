// The 8253's channel 0 as its datasheet describes it: first alone, from its Config with an event
// queue and a clock of the test's own, to the exact nanosecond; then as the machine's system timer.
#include "platform/pit8253.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/interrupts.hpp"
#include "platform/ports.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using pc::kMillisecond;
using pc::kSecond;
using pc::Tick;

// Edge n of a count written at `origin`: n periods of divisor / 1.193182 MHz, cut to the nanosecond.
Tick EdgeTime(Tick origin, std::int64_t n, std::int64_t divisor) {
  return origin + static_cast<Tick>(static_cast<__int128>(n) * divisor * kSecond / 1193182);
}

// The chip alone: time moves only when the test says, and each IRQ 0 edge is recorded.
class Pit : public testing::Test {
 protected:
  void advanceTo(Tick t) {
    while (events.next() <= t) {
      now = events.next();
      events.runOne(now);
    }
    now = t;
  }
  void writeDivisor(std::uint32_t divisor) {
    pit.writePort(0x43, 0x36);  // channel 0, LSB then MSB, mode 3
    pit.writePort(0x40, divisor & 0xFF);
    pit.writePort(0x40, (divisor >> 8) & 0xFF);
  }
  int readCount() {
    const int lo = pit.readPort(0x40);
    return lo | pit.readPort(0x40) << 8;
  }

  pc::EventQueue events;
  Tick now = 0;
  std::vector<Tick> edges;
  pc::Pit8253 pit{{&events, [this] { return now; }, [this] { edges.push_back(now); }}};
};

TEST_F(Pit, EachEdgeComesAWholeNumberOfPeriodsAfterTheCountIsWritten) {
  struct Case {
    std::uint32_t written;  // 0 means 65536
    std::int64_t divisor;
    int edgesInTenSeconds;  // 10 s * 1193182 / divisor, rounded down
  };
  const Case cases[] = {{23863, 23863, 500}, {0, 65536, 182}, {11932, 11932, 999}, {119, 119, 100267}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    events.clear();
    edges.clear();
    now = 3 * kMillisecond + 7;
    const Tick origin = now;
    writeDivisor(c.written);
    EXPECT_EQ(pit.divisor(), c.divisor);
    EXPECT_EQ(pit.nextEdge(), EdgeTime(origin, 1, c.divisor));
    advanceTo(origin + 10 * kSecond);
    ASSERT_EQ(static_cast<int>(edges.size()), c.edgesInTenSeconds);
    for (std::size_t n = 0; n < edges.size(); n += 1 + edges.size() / 50)
      ASSERT_EQ(edges[n], EdgeTime(origin, static_cast<std::int64_t>(n) + 1, c.divisor)) << "edge " << n + 1;
    EXPECT_EQ(edges.back(), EdgeTime(origin, c.edgesInTenSeconds, c.divisor));
  }
}

TEST_F(Pit, ResetIsTheBiosRateFromThen) {
  now = 5 * kMillisecond;
  pit.reset();
  EXPECT_EQ(pit.divisor(), 65536u);
  advanceTo(now + kSecond);
  ASSERT_EQ(edges.size(), 18u);  // 18.2065 Hz
  EXPECT_EQ(edges[0], EdgeTime(5 * kMillisecond, 1, 65536));
  EXPECT_EQ(edges[17], EdgeTime(5 * kMillisecond, 18, 65536));
}

TEST_F(Pit, AccessModesTakeTheCountInTheirBytes) {
  struct Case {
    const char* what;
    std::uint8_t control;
    std::vector<std::uint8_t> bytes;
    std::uint32_t divisor;
  };
  const Case cases[] = {
      {"low byte only", 0x16, {0x80}, 0x80},
      {"high byte only", 0x26, {0x01}, 0x100},
      {"low then high", 0x36, {0x34, 0x12}, 0x1234},
      {"mode 2 counts the same", 0x34, {0x00, 0x10}, 0x1000},
      {"zero in both bytes is 65536", 0x36, {0x00, 0x00}, 65536},
  };
  for (const Case& c : cases) {
    now = 0;
    pit.writePort(0x43, c.control);
    for (std::uint8_t b : c.bytes) pit.writePort(0x40, b);
    EXPECT_EQ(pit.divisor(), c.divisor) << c.what;
    EXPECT_EQ(pit.nextEdge(), EdgeTime(0, 1, c.divisor)) << c.what;
  }
}

TEST_F(Pit, AControlWordStopsTheOutputUntilTheCountIsWritten) {
  writeDivisor(1193);
  pit.writePort(0x43, 0x36);
  advanceTo(kSecond);
  EXPECT_TRUE(edges.empty());
  pit.writePort(0x40, 1193 & 0xFF);
  EXPECT_TRUE(edges.empty()) << "half a count starts nothing";
  pit.writePort(0x40, 1193 >> 8);
  advanceTo(kSecond + 1500 * pc::kMicrosecond);
  EXPECT_EQ(edges, std::vector<Tick>{EdgeTime(kSecond, 1, 1193)});
}

TEST_F(Pit, TheCountReadsDownOncePerInputClock) {
  struct Case {
    Tick at;    // after the count of 4096 is written at 0
    int count;  // 4096 - at * 1.193182 MHz, rounded down
  };
  const Case cases[] = {{0, 4096}, {837, 4096}, {839, 4095}, {kMillisecond, 2903}, {3 * kMillisecond, 517}};
  for (const Case& c : cases) {
    now = 0;
    writeDivisor(4096);
    now = c.at;
    EXPECT_EQ(readCount(), c.count) << "at " << c.at << " ns";
  }
}

TEST_F(Pit, ALatchHoldsTheCountUntilBothBytesAreRead) {
  writeDivisor(4096);
  now = kMillisecond;
  pit.writePort(0x43, 0x00);  // latch channel 0
  now = 2 * kMillisecond;
  pit.writePort(0x43, 0x00);  // a second latch before the read changes nothing
  EXPECT_EQ(pit.readPort(0x40), 2903 & 0xFF);
  now = 3 * kMillisecond;
  EXPECT_EQ(pit.readPort(0x40), 2903 >> 8);
  EXPECT_EQ(readCount(), 517) << "after the latched read the count runs on";
}

TEST_F(Pit, OtherChannelsAreNotThere) {
  writeDivisor(1000);
  pit.writePort(0x43, 0xB6);  // channel 2, as a speaker driver would
  pit.writePort(0x42, 0x10);
  pit.writePort(0x42, 0x00);
  EXPECT_EQ(pit.divisor(), 1000u);
  EXPECT_EQ(pit.readPort(0x41), 0xFF);
  EXPECT_EQ(pit.readPort(0x42), 0xFF);
}

// On the machine: the timer reaches the CPU through IRQ 0 and the BIOS's handler.

int g_ticks = 0;
void CountTick() {
  ++g_ticks;
  pc::outb(0x20, 0x20);
}

TEST(Pit8253OnTheMachine, DivisorGivesTickRate) {
  struct Case {
    std::uint32_t divisor;  // as written; 0 means 65536
    int ticks;              // in ten seconds: 10 * 1193182 / divisor, rounded down
  };
  for (const Case c : {Case{23863, 500}, Case{0, 182}, Case{11932, 999}}) {
    testing_pc::FreshMachine m;
    g_ticks = 0;
    pc::SetIntVec(0x08, pc::VectorFor(&CountTick));
    pc::outb(0x43, 0x36);
    pc::outb(0x40, c.divisor & 0xFF);
    pc::outb(0x40, (c.divisor >> 8) & 0xFF);
    m->advanceTo(m->now() + 10 * kSecond);
    EXPECT_EQ(g_ticks, c.ticks) << "divisor " << c.divisor;
  }
}

TEST(Pit8253OnTheMachine, FirstEdgeComesOnePeriodAfterTheCountIsWritten) {
  testing_pc::FreshMachine m;
  pc::outb(0x43, 0x36);
  pc::outb(0x40, 23863 & 0xFF);
  pc::outb(0x40, 23863 >> 8);
  const Tick written = m->now() - pc::cost::kPortAccess;  // the write lands before its bus cycle ends
  EXPECT_EQ(m->pit().nextEdge() - written, 23863LL * kSecond / 1193182);
}

std::vector<Tick> g_tickTimes;
void RecordTickTime() {
  g_tickTimes.push_back(pc::Machine::current()->now());
  pc::outb(0x20, 0x20);
}

TEST(Pit8253OnTheMachine, HandlerRunsAtTheEdgeEvenDuringALongWait) {
  testing_pc::FreshMachine m;
  g_tickTimes.clear();
  pc::SetIntVec(0x08, pc::VectorFor(&RecordTickTime));
  pc::outb(0x43, 0x36);
  pc::outb(0x40, 23863 & 0xFF);
  pc::outb(0x40, 23863 >> 8);
  const Tick firstEdge = m->pit().nextEdge();
  const Tick written = firstEdge - EdgeTime(0, 1, 23863);
  m->point(100 * kMillisecond);  // one interrupt point covering five edges
  ASSERT_EQ(g_tickTimes.size(), 5u);
  EXPECT_EQ(g_tickTimes[0], firstEdge) << "the handler sees the clock of its edge, not of the end of the wait";
  for (int i = 1; i < 5; ++i) EXPECT_EQ(g_tickTimes[i], EdgeTime(written, i + 1, 23863)) << "edge " << i + 1;
}

TEST(Pit8253OnTheMachine, LatchReadsTheCountDown) {
  testing_pc::FreshMachine m;
  pc::outb(0x43, 0x36);
  pc::outb(0x40, 0);
  pc::outb(0x40, 0x10);  // 4096
  pc::outb(0x43, 0x00);  // latch channel 0
  const int lo = pc::inb(0x40), hi = pc::inb(0x40);
  const int count = lo | (hi << 8);
  EXPECT_LT(count, 4096);
  EXPECT_GT(count, 4096 - 10);  // a few microseconds have passed: about 1.19 counts each
}

TEST(BiosTimer, CountsTicksAndSendsEndOfInterrupt) {
  testing_pc::FreshMachine m;
  m->advanceTo(m->now() + 10 * kSecond);
  // 18.2065 Hz from power-on: tick 182 at 9.996 s, tick 183 at 10.051 s.
  EXPECT_EQ(m->biosTicks(), 182u);
  EXPECT_EQ(m->pic().isr(), 0);
}

}  // namespace
