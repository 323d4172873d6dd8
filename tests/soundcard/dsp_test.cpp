// DSP access: the reset handshake, the port scan, bounded waits and silence once no card is there.
#include <gtest/gtest.h>

#include "tests/soundcard/card_test_fixture.hpp"

using namespace testing_card;

namespace {

using DspTest = CardTest;

// Calls the DSP routines directly, with a fake card on the bus or none, and checks the exact port
// accesses and how many there are. The routines share the driver globals SoundCard and CardAbsent:
// a scan records its result there, and later calls act on it. Each test gets a fresh machine from
// the fixture, so no scan result carries over. Tracing starts after any setup whose accesses
// should not count.
TEST_F(DspTest, ResetWritesTheResetPulseAndReadsUntilTheAnswer) {
  addCard();
  m.tracePorts();
  EXPECT_TRUE(DspReset());
  const std::vector<Access> expected = {W(0x226, 1), W(0x226, 0), R(0x22E, 0xFF), R(0x22A, 0xAA)};
  EXPECT_EQ(Accesses(m.trace), expected);
}

TEST_F(DspTest, ResetWithoutACardGivesUpAfterAHundredReads) {
  m.tracePorts();
  EXPECT_FALSE(DspReset());
  const auto accesses = Accesses(m.trace);
  // Two pulse writes, then a hundred pairs of status and data reads. The size must hold before the
  // loop, which also indexes i + 1.
  ASSERT_EQ(accesses.size(), 2u + 200u);
  EXPECT_EQ(accesses[0], W(0x226, 1));
  EXPECT_EQ(accesses[1], W(0x226, 0));
  for (std::size_t i = 2; i < accesses.size(); i += 2) {
    EXPECT_EQ(accesses[i], R(0x22E, 0xFF));
    // With nothing on the bus a read gives 0xFF, which is not the 0xAA answer.
    EXPECT_EQ(accesses[i + 1], R(0x22A, 0xFF));
  }
}

// The base port of every reset pulse in a trace, in order.
std::vector<std::uint16_t> ResetPorts(const std::vector<pc::PortAccess>& trace) {
  // Only the write of 1 counts, so each pulse is listed once: 0x226 gives base 0x220.
  std::vector<std::uint16_t> ports;
  for (const auto& a : trace)
    if (a.write && (a.port & 0x0F) == 0x06 && a.value == 1) ports.push_back(a.port - 6);
  return ports;
}

TEST_F(DspTest, ScanFindsTheFirstAnsweringPort) {
  struct Case {
    std::uint16_t cardPort, scanFirst, scanLast;
    bool found;
    std::vector<std::uint16_t> tried;
    // The answering port, or the last one tried when none answers, as with a card at 0x290.
    std::uint16_t basePort;
  };
  const std::vector<Case> cases = {
      {0x280, 0x200, 0x280, true, {0x200, 0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280}, 0x280},
      {0x200, 0x200, 0x280, true, {0x200}, 0x200},
      {0x220, 0x200, 0x280, true, {0x200, 0x210, 0x220}, 0x220},
      {0x220, 0x240, 0x240, false, {0x240}, 0x240},  // a given port scans that one alone
      {0x240, 0x240, 0x240, true, {0x240}, 0x240},
      {0x290, 0x200, 0x280, false, {0x200, 0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280}, 0x280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cardPort);
    // A new machine for each case, because a set SoundCard.detected would make the next ScanPorts
    // return at once. The scan range is set afterwards, on top of the load-time state.
    testing_pc::FreshMachine machine(NoBuiltInCard());
    FakeCard card(*machine, {.port = c.cardPort});
    SoundCard.scanFirst = c.scanFirst;
    SoundCard.scanLast = c.scanLast;
    machine.tracePorts();
    EXPECT_EQ(ScanPorts(), c.found);
    EXPECT_EQ(SoundCard.detected, c.found);
    EXPECT_EQ(CardAbsent, !c.found);
    EXPECT_EQ(SoundCard.basePort, c.basePort);
    EXPECT_EQ(ResetPorts(machine.trace), c.tried);
  }
}

TEST_F(DspTest, ScanAfterDetectionTouchesNothing) {
  SoundCard.detected = true;
  m.tracePorts();
  EXPECT_TRUE(ScanPorts());
  EXPECT_TRUE(m.trace.empty());
}

TEST_F(DspTest, WriteWaitsWhileTheDspIsBusy) {
  // Status bit 7 means busy: 0xFF makes the driver wait, 0x7F lets it write.
  addCard({.busyPolls = 3});
  m.tracePorts();
  DspWrite(0xD1);
  DspWrite(0xD3);
  // The first byte finds the DSP ready; the second waits out three busy polls.
  const std::vector<Access> expected = {R(0x22C, 0x7F), W(0x22C, 0xD1), R(0x22C, 0xFF), R(0x22C, 0xFF),
                                        R(0x22C, 0xFF), R(0x22C, 0x7F), W(0x22C, 0xD3)};
  EXPECT_EQ(Accesses(m.trace), expected);
}

TEST_F(DspTest, WaitsAreBoundedWhenTheDspNeverAnswers) {
  FakeCard& card = addCard({.busyPolls = -1});
  m.tracePorts();
  const pc::Tick before = m->now();
  DspWrite(0xD1);
  // The byte is dropped once the polls run out.
  EXPECT_EQ(m.trace.size(), static_cast<std::size_t>(DspWaitPolls));
  EXPECT_TRUE(Writes(m.trace).empty());
  EXPECT_TRUE(card.dspBytes.empty());
  EXPECT_LE(m->now() - before, 2 * pc::kMillisecond);

  m.trace.clear();
  card.replies.assign(DspWaitPolls * 2, 0xAA);  // the data port never shows anything new
  DspRead();
  // After the last poll DspRead still makes its one final read.
  EXPECT_EQ(m.trace.size(), static_cast<std::size_t>(DspWaitPolls) + 1);
}

TEST_F(DspTest, ReadSkipsTheResetAnswerAndReturnsTheReadAfterIt) {
  FakeCard& card = addCard();
  card.replies = {0xAA, 0xAA, 0x12, 0x34, 0x56};
  m.tracePorts();
  // The two 0xAA are skipped, 0x12 ends the wait and the next read, 0x34, is the result; 0x56
  // stays queued.
  EXPECT_EQ(DspRead(), 0x34);
  EXPECT_EQ(m.trace.size(), 4u);
}

TEST_F(DspTest, VersionIsReadMajorFirst) {
  addCard({.versionMajor = 4, .versionMinor = 5});
  ASSERT_TRUE(ScanPorts());
  // The fake shows each version byte twice, 4 4 5 5, to match the two reads that one DspRead
  // makes.
  ReadDspVersion();
  EXPECT_EQ(SoundCard.dspMajor, 4);
  EXPECT_EQ(SoundCard.dspMinor, 5);
}

TEST_F(DspTest, NothingTouchesTheCardOnceItIsKnownAbsent) {
  // The failed scan marks the card absent; it runs untraced because its own probes do touch the
  // ports.
  ASSERT_FALSE(ScanPorts());
  m.tracePorts();
  DspWrite(0xD1);
  EXPECT_EQ(DspRead(), 0xFF);
  EXPECT_FALSE(DspReset());
  ReadDspVersion();
  EXPECT_TRUE(m.trace.empty());
}

}  // namespace
