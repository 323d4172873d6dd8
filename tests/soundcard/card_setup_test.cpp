// Card start-up: interrupt detection by test blocks, the model decision, the handler's
// installation, refused settings and the shutdown.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/interrupts.hpp"
#include "player/mixer.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"
#include "soundcard/dma_blocks.hpp"
#include "tests/soundcard/card_test_fixture.hpp"

using namespace testing_card;

namespace {

using pc::CardModel;

// One write to the interrupt controller's mask register, port 0x21, with the emulated time it was
// made. The time is kept so that a test can measure how long a line stayed open.
struct MaskStep {
  pc::Tick when;
  std::uint8_t value;
};
// Keeps the trace's order and drops reads of the port, so callers can pair each write that opens a
// line with the one that follows it.
std::vector<MaskStep> MaskWrites(const std::vector<pc::PortAccess>& trace) {
  std::vector<MaskStep> out;
  for (const auto& a : trace)
    if (a.write && a.port == 0x21) out.push_back({a.when, a.value});
  return out;
}

// Hides the base class's refit so that a card fitted in the middle of a test also gets the
// player's buffers. Detection and start-up both fill MixBufferA, so the buffers must be there
// before either runs.
class CardSetupTest : public CardTest {
 protected:
  CardSetupTest() { AllocatePlayerBuffers(); }
  void refit(pc::CardConfig card) {
    CardTest::refit(card);
    AllocatePlayerBuffers();
  }
};

// The same buffers on the fixture with fake cards, whose properties are set one by one and can
// form combinations that no pc::CardModel has.
class FaultyCardSetupTest : public FakeCardTest {
 protected:
  FaultyCardSetupTest() { AllocatePlayerBuffers(); }
};

TEST_F(CardSetupTest, DetectionTriesTheCandidatesInOrderUntilOneAnswers) {
  // Each card on a line its real jumpers offer; a line above 7 reaches no controller of this
  // machine, so nothing answers and the driver settles on 16.
  struct Case {
    pc::CardConfig card;
    std::vector<int> tried;  // line 16 has no mask bit: it shows as -1
    std::uint8_t irq;
    bool answered;
  };
  const std::vector<Case> cases = {
      {Pro(0x220, 5), {2, 3, 5}, 5, true},
      {Pro(0x220, 7), {2, 3, 5, 7}, 7, true},
      {{CardModel::sb16, 0x220, 2, 1}, {2}, 2, true},
      {{CardModel::sb, 0x220, 3, 1}, {2, 3}, 3, true},
      {{CardModel::sb16, 0x220, 10, 1}, {2, 3, 5, 7, -1}, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.card.irq});
    refit(c.card);
    ASSERT_TRUE(ScanPorts());
    // DetectIrq is called here without InitSoundCard, so the test turns the card's output on
    // itself.
    CardDriver.cardOutput = true;
    const std::uint8_t maskBefore = m->pic().imr();
    const pc::InterruptVector vectorBefore = m->vector(0x0D);
    m.trace.clear();
    m.tracePorts();
    const pc::Tick start = m->now();
    DetectIrq();
    EXPECT_EQ(SoundCard.irq, c.irq);
    EXPECT_EQ(CardDriver.irqAnswered, c.answered);
    EXPECT_FALSE(CardDriver.detecting);
    // Every line tried waited its 150 ms with one silent test block at 22222 Hz.
    const std::vector<MaskStep> writes = MaskWrites(m.trace);
    ASSERT_EQ(writes.size(), 2 * c.tried.size() + 1);
    std::vector<int> tried;
    // The condition leaves out the last, unpaired write: with 7 writes, i takes 0, 2 and 4.
    for (std::size_t i = 0; i + 1 < writes.size(); i += 2) {
      const int bit = writes[i].value ^ writes[i + 1].value;
      tried.push_back(bit == 0 ? -1 : __builtin_ctz(bit));
      EXPECT_GE(writes[i + 1].when - writes[i].when, 150 * pc::kMillisecond);
      EXPECT_LT(writes[i + 1].when - writes[i].when, 151 * pc::kMillisecond);
    }
    EXPECT_EQ(tried, c.tried);
    EXPECT_GE(m->now() - start, static_cast<pc::Tick>(c.tried.size()) * 150 * pc::kMillisecond);
    // The card played each line's block, 1200 bytes of silence, from memory.
    EXPECT_EQ(heard, std::vector<std::uint8_t>(1200 * c.tried.size(), 0x80));
    // 1200 bytes at 22222 Hz last about 54 ms, so even the last block ends well within its 150 ms
    // wait.
    EXPECT_FALSE(card().transferActive());
    EXPECT_FALSE(card().irqAsserted()) << "each try acknowledges the card";
    // The DSP's time constant is 256 - 1000000 / rate: 1000000 / 22222 is 45, and 256 - 45 = 211.
    EXPECT_EQ(card().timeConstant(), 211);
    // The whole mask and the vector of the line in use at entry come back.
    EXPECT_EQ(writes.back().value, maskBefore);
    EXPECT_EQ(m->pic().imr(), maskBefore);
    EXPECT_EQ(m->vector(0x0D), vectorBefore);
    // The speaker is off for the test and back on after it.
    const auto bytes = DspBytes(m.trace);
    ASSERT_GE(bytes.size(), 4u);
    // 0x40 sets the time constant and takes one byte, 0xD3 turns the speaker off and 0xD1 turns it
    // on.
    EXPECT_EQ(bytes[0], 0x40);
    EXPECT_EQ(bytes[1], 211);
    EXPECT_EQ(bytes[2], 0xD3);
    EXPECT_EQ(bytes.back(), 0xD1);
    EXPECT_TRUE(card().speakerOn());
    ExpectDspWritesWaitedForReady(m.trace);
  }
}

TEST_F(CardSetupTest, TestBlocksAreSilentMonoBlocksOf1200Bytes) {
  ASSERT_TRUE(ScanPorts());
  CardDriver.cardOutput = true;
  StereoEnabled = false;
  m.tracePorts();
  DetectIrq();
  const std::uint8_t* a = pc::HostPtr(MixBufferA);
  for (int i = 0; i < 1200; ++i) ASSERT_EQ(a[i], 0x80) << i;
  EXPECT_EQ(TimeConstant, 211);
  EXPECT_EQ(SamplesPerBuffer, 1200);
  // 0x14 starts one 8-bit block and takes its length less one, low byte first: 0xAF, 0x04 is
  // 0x04AF = 1199, for 1200 bytes. The time constant goes out once before the speaker is turned
  // off and again before each block.
  const std::vector<std::vector<std::uint8_t>> expected = {
      {0x40, 211},        {0xD3}, {0x40, 211}, {0x14, 0xAF, 0x04}, {0x40, 211}, {0x14, 0xAF, 0x04}, {0x40, 211},
      {0x14, 0xAF, 0x04}, {0xD1}};  // lines 2, 3, 5
  EXPECT_EQ(DspCommands(DspBytes(m.trace)), expected);
  EXPECT_EQ(heard, std::vector<std::uint8_t>(3 * 1200, 0x80));
}

TEST_F(CardSetupTest, ASecondDetectionAfterAnAnswerTriesNoLine) {
  refit(Pro(0x220, 7));
  ASSERT_TRUE(ScanPorts());
  CardDriver.cardOutput = true;
  DetectIrq();
  ASSERT_EQ(SoundCard.irq, 7);
  const std::size_t played = heard.size();
  // Tracing starts after the first detection, so the mask writes counted below belong to the
  // second one alone.
  m.tracePorts();
  DetectIrq();
  // 100 ms is longer than the 54 ms a test block lasts, so a block started by mistake would show
  // up in `heard`.
  m->advanceTo(m->now() + 100 * pc::kMillisecond);
  EXPECT_EQ(SoundCard.irq, 7);
  EXPECT_EQ(MaskWrites(m.trace).size(), 1u);  // only the mask put back
  EXPECT_EQ(heard.size(), played);
  EXPECT_FALSE(card().transferActive());
}

TEST_F(CardSetupTest, StartUpDetectsTheLineAndDecidesTheModel) {
  struct Case {
    CardModel model;
    bool mixer, pro, sixteen;
  };
  const Case cases[] = {
      {CardModel::pro, true, true, false}, {CardModel::sb16, true, false, true}, {CardModel::sb, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.model));
    refit({c.model, 0x240, 7, 1});
    // Cleared for each model, so that a true value afterwards can only come from finding a mixer.
    StereoEnabled = false;
    m.trace.clear();
    m.tracePorts();
    EXPECT_TRUE(InitSoundCard());
    EXPECT_EQ(SoundCard.basePort, 0x240);
    EXPECT_EQ(SoundCard.irq, 7);
    EXPECT_EQ(SoundCard.mixerPresent, c.mixer);
    EXPECT_EQ(StereoEnabled, c.mixer);
    EXPECT_EQ(SoundCard.modelPro, c.pro);
    EXPECT_EQ(SoundCard.model16, c.sixteen);
    EXPECT_TRUE(PlaybackHalted);  // the test block's end starts nothing
    EXPECT_TRUE(CardDriver.handlerInstalled);
    EXPECT_TRUE(CardDriver.cardOutput);
    EXPECT_EQ(m->vector(0x0F), pc::VectorFor(SoundIrqHandler));
    EXPECT_EQ(m->pic().imr() & 0x80, 0);
    // The test block's interrupt was waiting and is served once the line is open: the handler
    // reads the read-status port, which takes the card's line down.
    const auto unmask =
        std::find_if(m.trace.rbegin(), m.trace.rend(), [](const auto& a) { return a.write && a.port == 0x21; });
    // The search runs backwards, so `unmask` is the last mask write, and the range from rbegin to
    // it holds only the accesses made after the line was opened.
    ASSERT_NE(unmask, m.trace.rend());
    EXPECT_TRUE(std::any_of(m.trace.rbegin(), unmask, [](const auto& a) { return !a.write && a.port == 0x24E; }));
    EXPECT_FALSE(card().irqAsserted());
    // No line is left in service: the handler has ended its interrupt, without which the
    // controller would hold back this line and those below it in priority.
    EXPECT_EQ(m->pic().isr(), 0);
    EXPECT_EQ(DspBytes(m.trace, 0x240).back(), 0xD1);
    EXPECT_TRUE(card().speakerOn());
    ExpectDspWritesWaitedForReady(m.trace, 0x240);
  }
}

TEST_F(FaultyCardSetupTest, ADsp4WithoutAMixerIsAPlainCard) {
  // No real card has a DSP 4 without its mixer chip: the version decides the 16 all the same.
  StereoEnabled = false;
  FakeCard& card = addCard({.port = 0x240, .irq = 7, .mixer = false, .versionMajor = 4});
  EXPECT_TRUE(InitSoundCard());
  EXPECT_EQ(SoundCard.irq, 7);
  EXPECT_FALSE(SoundCard.mixerPresent);
  EXPECT_FALSE(StereoEnabled);
  EXPECT_FALSE(SoundCard.modelPro);
  EXPECT_TRUE(SoundCard.model16);
  EXPECT_TRUE(CardDriver.handlerInstalled);
  EXPECT_GE(card.acknowledgements, 1);
  EXPECT_EQ(card.dspBytes.back(), 0xD1);
}

TEST_F(CardSetupTest, AGivenLineSkipsBothDetections) {
  refit(Pro(0x220, 7));
  SoundCard.irq = 7;
  SoundCard.irqGiven = true;
  m.tracePorts();
  EXPECT_TRUE(InitSoundCard());
  EXPECT_EQ(SoundCard.irq, 7);
  // Detection would have added 1200 bytes for each line tried.
  EXPECT_EQ(heard.size(), 2000u) << "the test block alone";
  const auto commands = DspCommands(DspBytes(m.trace));
  EXPECT_EQ(std::count(commands.begin(), commands.end(), std::vector<std::uint8_t>{0xD3}), 0);  // no detection
  const auto writes = MaskWrites(m.trace);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0xB8 & ~0x80);
  EXPECT_EQ(m->vector(0x0F), pc::VectorFor(SoundIrqHandler));
  EXPECT_FALSE(CardDriver.irqAnswered);
}

TEST_F(CardSetupTest, TheTestBlockIs2000FramesOfNearSilence) {
  SoundCard.irqGiven = true;
  // Set to false first, so that the true value checked below is the start-up's own doing.
  PlaybackHalted = false;
  m.tracePorts();
  ASSERT_TRUE(InitSoundCard());
  const std::uint8_t* a = pc::HostPtr(MixBufferA);
  // 0x7F is one step below 0x80, the midpoint of unsigned 8-bit sound. The fill reaches past the
  // 2000 bytes that are played.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(a[i], 0x7F) << i;
  EXPECT_EQ(SamplesPerBuffer, 2000);
  EXPECT_TRUE(PlaybackHalted);
  const auto commands = DspCommands(DspBytes(m.trace));
  const std::vector<std::uint8_t> block = {0x14, 0xCF, 0x07};  // 1999
  EXPECT_NE(std::find(commands.begin(), commands.end(), block), commands.end());
  EXPECT_EQ(heard, std::vector<std::uint8_t>(2000, 0x7F));
  EXPECT_FALSE(card().transferActive());
}

TEST_F(CardSetupTest, NoLineAnsweringLeavesTheCardFoundButUnheard) {
  refit(Pro(0x220, 10));  // a Pro's line 10 reaches no controller of this machine
  // The result says only that a card was found; whether it will be heard is told by cardOutput.
  EXPECT_TRUE(InitSoundCard());
  EXPECT_EQ(SoundCard.irq, 16);
  EXPECT_TRUE(SoundCard.detected);
  EXPECT_FALSE(CardDriver.handlerInstalled);
  EXPECT_FALSE(CardDriver.cardOutput);
  EXPECT_FALSE(m->vector(0x18));
  EXPECT_FALSE(card().speakerOn());
}

TEST_F(CardSetupTest, ANoSoundRequestFindsTheCardButKeepsItQuiet) {
  NoSoundRequest = true;
  EXPECT_TRUE(InitSoundCard());
  EXPECT_TRUE(SoundCard.detected);
  EXPECT_EQ(SoundCard.irq, 5);
  EXPECT_FALSE(CardDriver.cardOutput);
  EXPECT_FALSE(CardDriver.handlerInstalled);
  EXPECT_FALSE(card().speakerOn());
}

TEST_F(CardSetupTest, SettingsNoHandlerOrChannelCanServeLeaveTheCardAlone) {
  struct Case {
    std::uint8_t dma;
    bool irqGiven;
    std::uint8_t irq;
  };
  const Case cases[] = {{4, false, 5}, {7, false, 5}, {255, true, 5}, {1, true, 0},  {1, true, 1},
                        {1, true, 8},  {1, true, 9},  {1, true, 16},  {1, true, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.dma} << " " << int{c.irq});
    refit(Pro());
    SoundCard.dmaChannel = c.dma;
    SoundCard.irqGiven = c.irqGiven;
    SoundCard.irq = c.irq;
    m.trace.clear();
    m.tracePorts();
    EXPECT_FALSE(InitSoundCard());
    EXPECT_TRUE(CardAbsent);
    EXPECT_FALSE(SoundCard.detected);
    EXPECT_FALSE(CardDriver.cardOutput);
    ShutdownSoundCard();
    DspReset();
    // Checked after all three calls, so neither the refused start-up nor a later shutdown or DSP
    // reset may reach a port.
    EXPECT_TRUE(m.trace.empty());
  }
}

TEST_F(CardSetupTest, AValidGivenLineAndChannelAreAccepted) {
  for (std::uint8_t line = 2; line <= 7; ++line) EXPECT_TRUE(IrqServable(line)) << int{line};
  refit({CardModel::sb, 0x220, 3, 3});
  SoundCard.dmaChannel = 3;
  SoundCard.irqGiven = true;
  SoundCard.irq = 3;
  EXPECT_TRUE(InitSoundCard());
  EXPECT_TRUE(CardDriver.cardOutput);
  EXPECT_EQ(heard, std::vector<std::uint8_t>(2000, 0x7F)) << "the test block came through channel 3";
}

TEST_F(CardSetupTest, ShutdownPutsTheVectorAndMaskBackAndHaltsTheCard) {
  const pc::InterruptVector before = m->vector(0x0D);
  ASSERT_TRUE(InitSoundCard());
  ASSERT_NE(m->vector(0x0D), before);
  ASSERT_TRUE(card().speakerOn());
  m.tracePorts();
  ShutdownSoundCard();
  EXPECT_EQ(m->vector(0x0D), before);
  EXPECT_EQ(m->pic().imr() & 0x20, 0x20);
  const auto writes = Writes(m.trace);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].port, 0x21);
  EXPECT_EQ(writes[1], W(0x22C, 0xD3));
  EXPECT_EQ(writes[2], W(0x20, 0x20));
  EXPECT_EQ(writes[3], W(0x22C, 0xD0));
  // The speaker-off byte goes out without the ready poll; the halt waits for it: the DSP is
  // busy for 5 us after the 0xD3, which the end of interrupt and two polls fall within.
  const auto all = Accesses(m.trace);
  // Leaves out the first two accesses, which include the mask write. The assertion of four writes
  // above guarantees that the trace is long enough for this. In the polls of 0x22C, bit 7 set
  // means busy, so 0xFF is a wait and 0x7F lets the halt go out.
  const std::vector<Access> tail(all.begin() + 2, all.end());
  EXPECT_EQ(tail, (std::vector<Access>{W(0x22C, 0xD3), W(0x20, 0x20), R(0x22C, 0xFF), R(0x22C, 0xFF), R(0x22C, 0x7F),
                                       W(0x22C, 0xD0)}));
  EXPECT_FALSE(card().speakerOn());
}

TEST_F(CardSetupTest, ShutdownWithoutACardTouchesNothing) {
  refit({.model = CardModel::none});
  const auto vectors =
      std::vector<pc::InterruptVector>{m->vector(0x0A), m->vector(0x0D), m->vector(0x0F), m->vector(0x18)};
  EXPECT_FALSE(InitSoundCard());
  m.tracePorts();
  ShutdownSoundCard();
  EXPECT_TRUE(m.trace.empty());
  EXPECT_EQ(vectors,
            (std::vector<pc::InterruptVector>{m->vector(0x0A), m->vector(0x0D), m->vector(0x0F), m->vector(0x18)}));
  EXPECT_EQ(m->pic().imr(), 0xB8);
}

}  // namespace
