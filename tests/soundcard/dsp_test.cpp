// DSP access: the reset handshake, the port scan, bounded waits and silence once no card is there.
#include <gtest/gtest.h>

#include "tests/soundcard/card_test_fixture.hpp"

using namespace testing_card;

namespace {

using DspTest = CardTest;

class NoCardDspTest : public CardTest {
 protected:
  NoCardDspTest() : CardTest({.model = pc::CardModel::none}) {}
};

using FaultyDspTest = FakeCardTest;

TEST_F(DspTest, ResetWritesThePulseAndPollsUntilTheDspHasStarted) {
  // A DSP answers 0xAA on the data port once it has started, kResetDelay after the 0 of the
  // pulse; Creative gives about 100 us for it. Until then its read-status bit 7 is clear and the
  // data port shows the latch's old byte (nothing read since power-on: 0). Each access takes a
  // bus cycle, so the rounds of status and data reads come 2 us apart from the 0's cycle on.
  static_assert(pc::SoundBlaster::kResetDelay > 0 && pc::SoundBlaster::kResetDelay <= 100 * pc::kMicrosecond);
  for (const pc::CardModel model : {pc::CardModel::sb, pc::CardModel::pro, pc::CardModel::sb16}) {
    SCOPED_TRACE(static_cast<int>(model));
    refit({.model = model});
    m.trace.clear();
    m.tracePorts();
    EXPECT_TRUE(DspReset());
    std::vector<Access> expected = {W(0x226, 1), W(0x226, 0)};
    const pc::Tick started = pc::SoundBlaster::kResetDelay;  // from the 0's write
    for (pc::Tick status = 2 * pc::kMicrosecond;; status += 2 * pc::kMicrosecond) {
      const pc::Tick data = status + pc::kMicrosecond;
      expected.push_back(R(0x22E, status >= started ? 0xFF : 0x7F));
      expected.push_back(R(0x22A, data >= started ? 0xAA : 0x00));
      if (data >= started) break;
    }
    EXPECT_EQ(Accesses(m.trace), expected);
    EXPECT_LT(expected.size(), 2u + 2 * 100) << "well within the driver's 100 rounds";
    // The answer has been read: nothing waits, and the DSP takes commands.
    EXPECT_EQ(pc::inb(0x22E), 0x7F);
    EXPECT_EQ(pc::inb(0x22C), 0x7F);
  }
}

TEST_F(DspTest, ResetStopsWhatTheDspWasDoing) {
  // The reset ends a transfer and drops the interrupt, and puts the time constant and the
  // speaker back to their power-on values.
  ASSERT_TRUE(ScanPorts());
  DspWrite(0xD1);
  DspWrite(0x40);
  DspWrite(211);
  DspWrite(0x14);
  DspWrite(0xFF);
  DspWrite(0xFF);
  pc::outb(0x0A, 1);  // the channel, unprogrammed, is unmasked: the DSP waits for it
  ASSERT_TRUE(card().transferActive());
  ASSERT_TRUE(card().speakerOn());
  ASSERT_EQ(card().timeConstant(), 211);
  EXPECT_TRUE(DspReset());
  EXPECT_FALSE(card().transferActive());
  EXPECT_FALSE(card().speakerOn());
  EXPECT_EQ(card().timeConstant(), 131) << "8000 Hz, as after power-on";
  EXPECT_FALSE(card().irqAsserted());
}

TEST_F(NoCardDspTest, ResetWithoutACardGivesUpAfterAHundredReads) {
  m.tracePorts();
  EXPECT_FALSE(DspReset());
  const auto accesses = Accesses(m.trace);
  ASSERT_EQ(accesses.size(), 2u + 200u);
  EXPECT_EQ(accesses[0], W(0x226, 1));
  EXPECT_EQ(accesses[1], W(0x226, 0));
  for (std::size_t i = 2; i < accesses.size(); i += 2) {
    EXPECT_EQ(accesses[i], R(0x22E, 0xFF));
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

struct ScanCase {
  std::uint16_t cardPort, scanFirst, scanLast;
  bool found;
  std::vector<std::uint16_t> tried;
  std::uint16_t basePort;
};

void ExpectScan(testing_pc::FreshMachine& machine, const ScanCase& c) {
  SoundCard.scanFirst = c.scanFirst;
  SoundCard.scanLast = c.scanLast;
  machine.tracePorts();
  EXPECT_EQ(ScanPorts(), c.found);
  EXPECT_EQ(SoundCard.detected, c.found);
  EXPECT_EQ(CardAbsent, !c.found);
  EXPECT_EQ(SoundCard.basePort, c.basePort);
  EXPECT_EQ(ResetPorts(machine.trace), c.tried);
}

TEST(DspScanTest, ScanFindsTheFirstAnsweringPort) {
  const std::vector<ScanCase> cases = {
      {0x280, 0x200, 0x280, true, {0x200, 0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280}, 0x280},
      {0x200, 0x200, 0x280, true, {0x200}, 0x200},
      {0x220, 0x200, 0x280, true, {0x200, 0x210, 0x220}, 0x220},
      {0x220, 0x240, 0x240, false, {0x240}, 0x240},  // a given port scans that one alone
      {0x240, 0x240, 0x240, true, {0x240}, 0x240},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.cardPort);
    testing_pc::FreshMachine machine(WithCard(Pro(c.cardPort)));
    ExpectScan(machine, c);
    EXPECT_EQ(machine->soundBlaster()->transferActive(), false);
  }
}

TEST(DspScanTest, ACardPastTheScannedPortsIsNotFound) {
  // The machine fits its card at 200h..280h only, so a fake sits at 290h.
  testing_pc::FreshMachine machine(NoBuiltInCard());
  FakeCard card(*machine, {.port = 0x290});
  ExpectScan(machine,
             {0x290, 0x200, 0x280, false, {0x200, 0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280}, 0x280});
}

TEST_F(DspTest, ScanAfterDetectionTouchesNothing) {
  SoundCard.detected = true;
  m.tracePorts();
  EXPECT_TRUE(ScanPorts());
  EXPECT_TRUE(m.trace.empty());
}

TEST_F(DspTest, WriteWaitsWhileTheDspIsBusy) {
  ASSERT_TRUE(ScanPorts());
  m.tracePorts();
  DspWrite(0xD1);
  DspWrite(0xD3);
  // The first byte finds the DSP ready. The second polls 1 us after the first byte's cycle and
  // then every 1 us: busy until kWriteBusy (5 us) after the first byte, so three polls see it.
  const std::vector<Access> expected = {R(0x22C, 0x7F), W(0x22C, 0xD1), R(0x22C, 0xFF), R(0x22C, 0xFF),
                                        R(0x22C, 0xFF), R(0x22C, 0x7F), W(0x22C, 0xD3)};
  EXPECT_EQ(Accesses(m.trace), expected);
  ExpectDspWritesWaitedForReady(m.trace);
  EXPECT_FALSE(card().speakerOn()) << "both commands reached the DSP";
}

TEST_F(FaultyDspTest, WaitsAreBoundedWhenTheDspNeverAnswers) {
  FakeCard& card = addCard({.busyPolls = -1});
  m.tracePorts();
  const pc::Tick before = m->now();
  DspWrite(0xD1);
  EXPECT_EQ(m.trace.size(), static_cast<std::size_t>(DspWaitPolls));
  EXPECT_TRUE(Writes(m.trace).empty());
  EXPECT_TRUE(card.dspBytes.empty());
  EXPECT_LE(m->now() - before, 2 * pc::kMillisecond);

  m.trace.clear();
  card.replies.assign(DspWaitPolls * 2, 0xAA);  // the data port never shows anything new
  DspRead();
  EXPECT_EQ(m.trace.size(), static_cast<std::size_t>(DspWaitPolls) + 1);
}

TEST_F(FaultyDspTest, ReadSkipsTheResetAnswerAndReturnsTheReadAfterIt) {
  FakeCard& card = addCard();
  card.replies = {0xAA, 0xAA, 0x12, 0x34, 0x56};
  m.tracePorts();
  EXPECT_EQ(DspRead(), 0x34);
  EXPECT_EQ(m.trace.size(), 4u);
}

TEST_F(DspTest, VersionIsReadMajorFirst) {
  // 0xE1 answers two bytes, major then minor: 2.01 on a Sound Blaster 2.0, 3.02 on a Pro 2,
  // 4.05 on a 16. The first is there once the DSP's busy time for the 0xE1 has passed: the data
  // port shows the reset's 0xAA before. Each read takes the byte waiting; the DSP puts the next
  // into the latch kReplyGap (1.5 us) later, so the read right after a byte shows it again.
  struct Case {
    pc::CardModel model;
    std::uint8_t major, minor;
  };
  const Case cases[] = {{pc::CardModel::sb, 2, 1}, {pc::CardModel::pro, 3, 2}, {pc::CardModel::sb16, 4, 5}};
  static_assert(pc::SoundBlaster::kReplyGap > pc::cost::kPortAccess &&
                pc::SoundBlaster::kReplyGap < 2 * pc::cost::kPortAccess);
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.major});
    refit({.model = c.model});
    ASSERT_TRUE(ScanPorts());
    m.trace.clear();
    m.tracePorts();
    ReadDspVersion();
    EXPECT_EQ(SoundCard.dspMajor, c.major);
    EXPECT_EQ(SoundCard.dspMinor, c.minor);
    // Written at t: the reads at t + 2, 3 and 4 us (the write's bus cycle, then one each) fall
    // within the busy time and show the reset's answer still; the one at t + 5 us takes the major.
    const std::vector<Access> expected = {R(0x22C, 0x7F),    W(0x22C, 0xE1),    R(0x22A, 0xAA),
                                          R(0x22A, 0xAA),    R(0x22A, 0xAA),    R(0x22A, c.major),
                                          R(0x22A, c.major), R(0x22A, c.minor), R(0x22A, c.minor)};
    EXPECT_EQ(Accesses(m.trace), expected);
    EXPECT_EQ(pc::inb(0x22E), 0x7F) << "both bytes taken, nothing waits";
  }
}

TEST_F(NoCardDspTest, NothingTouchesTheCardOnceItIsKnownAbsent) {
  ASSERT_FALSE(ScanPorts());
  m.tracePorts();
  DspWrite(0xD1);
  EXPECT_EQ(DspRead(), 0xFF);
  EXPECT_FALSE(DspReset());
  ReadDspVersion();
  EXPECT_TRUE(m.trace.empty());
}

}  // namespace
