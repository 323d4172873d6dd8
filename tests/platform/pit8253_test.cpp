// The 8259 and 8253 as the datasheets describe them, on a fresh machine.
#include <gtest/gtest.h>

#include "platform/interrupts.hpp"
#include "platform/ports.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using testing_pc::FreshMachine;

std::vector<int> g_served;
void ServeLine3() { g_served.push_back(3); pc::outb(0x20, 0x20); }
void ServeLine5() { g_served.push_back(5); pc::outb(0x20, 0x20); }
void ServeLine5NoEoi() { g_served.push_back(5); }

TEST(Pic8259, MaskedRequestWaitsUntilUnmasked) {
  FreshMachine m;
  g_served.clear();
  pc::SetIntVec(0x0D, pc::VectorFor(&ServeLine5));
  pc::outb(0x21, 0xFF);  // everything masked
  m->pic().raise(5);
  m->point(pc::kMillisecond);
  EXPECT_TRUE(g_served.empty());
  EXPECT_EQ(m->pic().irr() & 0x20, 0x20) << "request must wait in the IRR";
  pc::outb(0x21, 0xDF);
  EXPECT_EQ(g_served, std::vector<int>{5});
  EXPECT_EQ(m->pic().isr(), 0) << "the handler's EOI clears the in-service bit";
}

TEST(Pic8259, LowerLineHasPriorityAndInServiceBlocksUntilEoi) {
  FreshMachine m;
  g_served.clear();
  pc::SetIntVec(0x0B, pc::VectorFor(&ServeLine3));
  pc::SetIntVec(0x0D, pc::VectorFor(&ServeLine5NoEoi));
  pc::outb(0x21, 0xFF);
  m->pic().raise(5);
  m->pic().raise(3);
  pc::outb(0x21, 0xD7 | 0x01);  // unmask 3 and 5 only (timer stays masked)
  // Line 3 first; then line 5, whose handler sends no EOI.
  EXPECT_EQ(g_served, (std::vector<int>{3, 5}));
  m->pic().raise(5);
  m->point(pc::kMillisecond);
  EXPECT_EQ(g_served.size(), 2u) << "line 5 is still in service";
  pc::outb(0x20, 0x20);  // non-specific EOI
  EXPECT_EQ(g_served.size(), 3u);
}

TEST(Pic8259, InterruptFlagHoldsDelivery) {
  FreshMachine m;
  g_served.clear();
  pc::SetIntVec(0x0D, pc::VectorFor(&ServeLine5));
  pc::outb(0x21, 0xDF | 0x01);
  pc::DisableInterrupts();
  m->pic().raise(5);
  m->point(pc::kMillisecond);
  EXPECT_TRUE(g_served.empty());
  pc::EnableInterrupts();
  EXPECT_EQ(g_served, std::vector<int>{5});
}

TEST(BiosUnexpectedInterrupt, EndsAndMasksALineNobodyServes) {
  struct Case {
    int line;
    bool masked;  // the cascade line 2 stays open
  };
  for (const Case c : {Case{3, true}, Case{5, true}, Case{7, true}, Case{2, false}}) {
    FreshMachine m;
    pc::outb(0x21, 0x00);
    m->pic().raise(c.line);
    m->point(pc::kMicrosecond);
    EXPECT_EQ(m->pic().isr(), 0) << "line " << c.line << " got its end of interrupt";
    EXPECT_EQ((m->pic().imr() >> c.line) & 1, c.masked ? 1 : 0) << "line " << c.line;
    EXPECT_EQ(m->memory()[0x46B], 1 << c.line);
  }
}

struct PitCase {
  std::uint32_t divisor;  // as written; 0 means 65536
  double hz;
};

int g_ticks = 0;
void CountTick() { ++g_ticks; pc::outb(0x20, 0x20); }

TEST(Pit8253, DivisorGivesTickRate) {
  for (const PitCase c : {PitCase{23863, 1193182.0 / 23863}, PitCase{0, 1193182.0 / 65536}, PitCase{11932, 1193182.0 / 11932}}) {
    FreshMachine m;
    g_ticks = 0;
    pc::SetIntVec(0x08, pc::VectorFor(&CountTick));
    pc::outb(0x43, 0x36);
    pc::outb(0x40, c.divisor & 0xFF);
    pc::outb(0x40, (c.divisor >> 8) & 0xFF);
    const pc::Tick start = m->now();
    m->advanceTo(start + 10 * pc::kSecond);
    EXPECT_NEAR(g_ticks, c.hz * 10, 1.0) << "divisor " << c.divisor;
  }
}

TEST(Pit8253, FirstEdgeComesOnePeriodAfterTheCountIsWritten) {
  FreshMachine m;
  pc::outb(0x43, 0x36);
  pc::outb(0x40, 23863 & 0xFF);
  pc::outb(0x40, 23863 >> 8);
  const pc::Tick written = m->now() - pc::cost::kPortAccess;  // the write lands before its bus cycle ends
  EXPECT_EQ(m->pit().nextEdge() - written, 23863LL * pc::kSecond / 1193182);
}

std::vector<pc::Tick> g_tickTimes;
void RecordTickTime() {
  g_tickTimes.push_back(pc::Machine::current()->now());
  pc::outb(0x20, 0x20);
}

TEST(Pit8253, HandlerRunsAtTheEdgeEvenDuringALongWait) {
  FreshMachine m;
  g_tickTimes.clear();
  pc::SetIntVec(0x08, pc::VectorFor(&RecordTickTime));
  pc::outb(0x43, 0x36);
  pc::outb(0x40, 23863 & 0xFF);
  pc::outb(0x40, 23863 >> 8);
  const pc::Tick firstEdge = m->pit().nextEdge();
  m->point(100 * pc::kMillisecond);  // one interrupt point covering five edges
  ASSERT_EQ(g_tickTimes.size(), 5u);
  EXPECT_EQ(g_tickTimes[0], firstEdge) << "the handler sees the clock of its edge, not of the end of the wait";
  for (int i = 1; i < 5; ++i) EXPECT_NEAR(static_cast<double>(g_tickTimes[i] - g_tickTimes[i - 1]), 23863e9 / 1193182, 1.0);
}

TEST(Pit8253, LatchReadsTheCountDown) {
  FreshMachine m;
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
  FreshMachine m;
  m->advanceTo(m->now() + 10 * pc::kSecond);
  // 18.2065 Hz for ten seconds.
  EXPECT_NEAR(static_cast<double>(m->biosTicks()), 182.065, 1.0);
  EXPECT_EQ(m->pic().isr(), 0);
}

}  // namespace
