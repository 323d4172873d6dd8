// The 8259 as its datasheet describes it: first alone, from its Config (masks, priorities, end of
// interrupt, the IRR and ISR reads, initialisation), then delivering to the CPU on the machine.
#include "platform/pic8259.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/interrupts.hpp"
#include "platform/ports.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

// Lines as register bits.
std::uint8_t Bits(std::initializer_list<int> lines) {
  // Each line number becomes its own bit, so Bits({3, 5}) is 0x28 and an empty list is 0.
  std::uint8_t bits = 0;
  for (int line : lines) bits |= static_cast<std::uint8_t>(1u << line);
  return bits;
}

TEST(Pic8259, ResetTakesItsMaskAndVectorsFromTheConfig) {
  struct Case {
    pc::Pic8259::Config config;
    int line;
  };
  const Case cases[] = {{{}, 0}, {{0x08, 0xB8}, 6}, {{0x70, 0x00}, 3}, {{0x50, 0xFE}, 0}};
  for (const Case& c : cases) {
    pc::Pic8259 pic(c.config);
    EXPECT_EQ(pic.imr(), c.config.initialMask);
    EXPECT_EQ(pic.readPort(0x21), c.config.initialMask);
    EXPECT_EQ(pic.irr(), 0);
    EXPECT_EQ(pic.isr(), 0);
    EXPECT_EQ(pic.pending(), -1);
    // No request was raised here; the call only serves to show the vector base, which has no read
    // port. It comes last because acknowledging puts the line in service and would spoil the ISR
    // check above.
    EXPECT_EQ(pic.acknowledge(c.line), c.config.vectorBase + c.line);
  }
}

TEST(Pic8259, TheLowestUnmaskedRequestIsPending) {
  struct Case {
    std::uint8_t requests, mask;
    int pending;
  };
  // Lower numbers win among the unmasked lines: with 3 and 5 requested, masking 3 leaves 5. The
  // masks 0xFE and 0x7F each leave a single line open, 0 and 7, while all eight are requested.
  const Case cases[] = {
      {Bits({5}), 0x00, 5},
      {Bits({5}), Bits({5}), -1},
      {Bits({3, 5}), 0x00, 3},
      {Bits({3, 5}), Bits({3}), 5},
      {Bits({0, 7}), Bits({0}), 7},
      {Bits({0, 1, 2, 3, 4, 5, 6, 7}), 0xFE, 0},
      {Bits({0, 1, 2, 3, 4, 5, 6, 7}), 0x7F, 7},
      {0x00, 0x00, -1},
  };
  for (const Case& c : cases) {
    pc::Pic8259 pic({.vectorBase = 0x08, .initialMask = 0xFF});
    // The chip starts fully masked, so the results below also prove that a write to port 0x21
    // replaces the initial mask.
    pic.writePort(0x21, c.mask);
    for (int line = 0; line < 8; ++line)
      if (c.requests >> line & 1) pic.raise(line);
    EXPECT_EQ(pic.irr(), c.requests);
    EXPECT_EQ(pic.pending(), c.pending) << "requests " << int{c.requests} << " mask " << int{c.mask};
  }
}

TEST(Pic8259, AMaskedRequestWaitsInTheIrrAndALoweredOneIsGone) {
  pc::Pic8259 pic({.vectorBase = 0x08, .initialMask = 0xFF});
  pic.raise(4);
  pic.raise(6);
  EXPECT_EQ(pic.pending(), -1);
  pic.lower(4);
  pic.writePort(0x21, 0x00);
  EXPECT_EQ(pic.irr(), Bits({6}));
  EXPECT_EQ(pic.pending(), 6);
}

TEST(Pic8259, ALineInServiceHoldsBackItselfAndLowerLinesButNotHigherOnes) {
  struct Case {
    int inService, requested;
    int pending;
  };
  const Case cases[] = {{3, 5, -1}, {3, 7, -1}, {3, 1, 1}, {3, 0, 0}, {0, 1, -1}, {6, 7, -1}, {7, 6, 6}};
  for (const Case& c : cases) {
    pc::Pic8259 pic({.vectorBase = 0x08, .initialMask = 0x00});
    pic.raise(c.inService);
    ASSERT_EQ(pic.acknowledge(c.inService), 0x08 + c.inService);
    EXPECT_EQ(pic.isr(), Bits({c.inService}));
    EXPECT_EQ(pic.irr(), 0) << "acknowledging moves the request from the IRR";
    pic.raise(c.requested);
    EXPECT_EQ(pic.pending(), c.pending) << c.requested << " with " << c.inService << " in service";
    // Once the line in service has ended, the request is served whatever its priority.
    pic.writePort(0x20, 0x20);
    EXPECT_EQ(pic.pending(), c.requested);
  }
}

TEST(Pic8259, EndOfInterruptClearsTheHighestOrTheNamedLineInService) {
  struct Case {
    const char* what;
    std::initializer_list<int> inService;
    std::uint8_t command;
    std::uint8_t left;
  };
  const Case cases[] = {
      {"non-specific, one line", {5}, 0x20, 0x00},
      {"non-specific, nested", {1, 5}, 0x20, Bits({5})},
      {"non-specific, nothing in service", {}, 0x20, 0x00},
      {"specific, the named line", {1, 5}, 0x65, Bits({1})},
      {"specific, a line not in service", {1, 5}, 0x63, Bits({1, 5})},
  };
  for (const Case& c : cases) {
    pc::Pic8259 pic({.vectorBase = 0x08, .initialMask = 0x00});
    // Lower priorities first, so each is acknowledged before the next one nests above it.
    std::vector<int> lines(c.inService);
    // The cases list their lines in ascending order, so walking backwards takes 5 before 1, as
    // real nesting would.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      pic.raise(*it);
      pic.acknowledge(*it);
    }
    pic.writePort(0x20, c.command);
    EXPECT_EQ(pic.isr(), c.left) << c.what;
  }
}

TEST(Pic8259, Ocw3ChoosesWhetherThePortReadsTheIrrOrTheIsr) {
  pc::Pic8259 pic({.vectorBase = 0x08, .initialMask = 0x00});
  pic.raise(2);
  pic.acknowledge(2);
  pic.raise(6);
  struct Step {
    std::uint8_t ocw3;
    std::uint8_t read;
  };
  EXPECT_EQ(pic.readPort(0x20), Bits({6})) << "the IRR after reset";
  // 0x0B selects the ISR and 0x0A the IRR. 0x08 and 0x09 have the select bit clear, so they must
  // leave the earlier choice alone, whatever their lowest bit says.
  for (const Step s : {Step{0x0B, Bits({2})}, Step{0x08, Bits({2})}, Step{0x0A, Bits({6})}, Step{0x09, Bits({6})},
                       Step{0x0B, Bits({2})}}) {
    pic.writePort(0x20, s.ocw3);
    EXPECT_EQ(pic.readPort(0x20), s.read) << "after OCW3 " << int{s.ocw3};
  }
}

TEST(Pic8259, InitialisationSetsTheVectorsAndClearsEverything) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> words;  // to 0x20 first, then 0x21
    std::uint8_t vectorBase;
  };
  // Bit 4 of the first word starts initialisation, and its bit 0 announces an ICW4. With 0x10 the
  // sequence is therefore one word shorter. Only the upper five bits of ICW2 count, so 0x77 gives
  // 0x70.
  const Case cases[] = {
      {"with ICW4, as the BIOS does", {0x11, 0x08, 0x04, 0x01}, 0x08},
      {"moved to 0x50", {0x11, 0x50, 0x04, 0x01}, 0x50},
      {"low bits of ICW2 are not part of the base", {0x11, 0x77, 0x04, 0x01}, 0x70},
      {"without ICW4", {0x10, 0x20, 0x04}, 0x20},
  };
  for (const Case& c : cases) {
    pc::Pic8259 pic({});
    // One request left waiting and one line in service give the first word something to clear in
    // both registers.
    pic.raise(6);
    pic.raise(1);
    pic.acknowledge(1);
    pic.writePort(0x20, c.words[0]);
    EXPECT_EQ(pic.irr(), 0) << c.what;
    EXPECT_EQ(pic.isr(), 0) << c.what;
    EXPECT_EQ(pic.imr(), 0) << c.what;
    for (std::size_t i = 1; i < c.words.size(); ++i) pic.writePort(0x21, c.words[i]);
    EXPECT_EQ(pic.imr(), 0) << c.what << ": the ICWs are not the mask";
    pic.writePort(0x21, 0xF0);  // initialisation over: the mask again
    EXPECT_EQ(pic.imr(), 0xF0) << c.what;
    pic.raise(3);
    EXPECT_EQ(pic.acknowledge(3), c.vectorBase + 3) << c.what;
  }
}

// On the machine: requests reach the CPU through the vectors and the handlers' EOIs.

std::vector<int> g_served;
// The handlers are plain functions that log to a global, so each test clears the log before it
// installs them.
void ServeLine5() {
  g_served.push_back(5);
  pc::outb(0x20, 0x20);
}
// Without an EOI the line stays in service and blocks itself and the lines below it.
void ServeLine3NoEoi() { g_served.push_back(3); }

TEST(Pic8259OnTheMachine, MaskedRequestWaitsUntilUnmasked) {
  testing_pc::FreshMachine m;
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

TEST(Pic8259OnTheMachine, LowerLineHasPriorityAndInServiceBlocksUntilEoi) {
  testing_pc::FreshMachine m;
  g_served.clear();
  pc::SetIntVec(0x0B, pc::VectorFor(&ServeLine3NoEoi));
  pc::SetIntVec(0x0D, pc::VectorFor(&ServeLine5));
  // Both requests are raised under a full mask so that they compete at the moment of unmasking;
  // raised one by one on open lines, the order of arrival could decide.
  pc::outb(0x21, 0xFF);
  m->pic().raise(5);
  m->pic().raise(3);
  pc::outb(0x21, 0xD7 | 0x01);  // unmask 3 and 5 only (timer stays masked)
  // Line 3 first, whose handler sends no EOI: line 5 waits behind it.
  EXPECT_EQ(g_served, std::vector<int>{3});
  m->point(pc::kMillisecond);
  EXPECT_EQ(g_served.size(), 1u) << "line 3 is still in service";
  pc::outb(0x20, 0x20);  // non-specific EOI
  EXPECT_EQ(g_served, (std::vector<int>{3, 5}));
}

TEST(Pic8259OnTheMachine, InterruptFlagHoldsDelivery) {
  testing_pc::FreshMachine m;
  g_served.clear();
  pc::SetIntVec(0x0D, pc::VectorFor(&ServeLine5));
  pc::outb(0x21, 0xDF | 0x01);
  pc::DisableInterrupts();
  m->pic().raise(5);
  m->point(pc::kMillisecond);
  EXPECT_TRUE(g_served.empty());
  // Enabling interrupts delivers the waiting request at once, with no further step of the clock.
  pc::EnableInterrupts();
  EXPECT_EQ(g_served, std::vector<int>{5});
}

TEST(BiosUnexpectedInterrupt, EndsAndMasksALineNobodyServes) {
  struct Case {
    int line;
    bool masked;  // the cascade line 2 stays open
  };
  for (const Case c : {Case{3, true}, Case{5, true}, Case{7, true}, Case{2, false}}) {
    testing_pc::FreshMachine m;
    // No test handler is installed, so the BIOS's default one takes the interrupt.
    pc::outb(0x21, 0x00);
    m->pic().raise(c.line);
    m->point(pc::kMicrosecond);
    EXPECT_EQ(m->pic().isr(), 0) << "line " << c.line << " got its end of interrupt";
    EXPECT_EQ((m->pic().imr() >> c.line) & 1, c.masked ? 1 : 0) << "line " << c.line;
    EXPECT_EQ(m->memory()[0x46B], 1 << c.line);
  }
}

}  // namespace
