// Card start-up: interrupt detection by test blocks, the model decision, the handler's
// installation, refused settings and the shutdown.
#include <gtest/gtest.h>

#include "platform/interrupts.hpp"
#include "player/mixer.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"
#include "soundcard/dma_blocks.hpp"
#include "tests/soundcard/card_test_fixture.hpp"

using namespace testing_card;

namespace {

// The buffers are allocated up front because detection and start-up fill MixBufferA with their
// test blocks. The helpers read the trace of the fixture's own machine, so a test that makes a
// FreshMachine must allocate again and read that machine's trace itself.
class CardSetupTest : public CardTest {
 protected:
  CardSetupTest() { AllocatePlayerBuffers(); }

  struct MaskStep {
    pc::Tick when;
    std::uint8_t value;
  };
  // Port 21h is the interrupt controller's mask register, where a set bit closes a line. Keeping
  // the time of each write lets a test measure how long a line stayed open.
  std::vector<MaskStep> maskWrites() const {
    std::vector<MaskStep> out;
    for (const auto& a : m.trace)
      if (a.write && a.port == 0x21) out.push_back({a.when, a.value});
    return out;
  }
  // The lines a detection unmasked for its test, in order: each try is an unmask then a mask.
  std::vector<int> linesTried() const {
    const auto writes = maskWrites();
    std::vector<int> lines;
    for (std::size_t i = 0; i + 1 < writes.size(); i += 2) {
      const std::uint8_t bit = writes[i].value ^ writes[i + 1].value;
      int line = -1;
      for (int b = 0; b < 8; ++b)
        if (bit == (1 << b)) line = b;
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(CardSetupTest, DetectionTriesTheCandidatesInOrderUntilOneAnswers) {
  struct Case {
    int cardLine;
    std::vector<int> tried;  // line 16 has no mask bit: it shows as -1
    std::uint8_t irq;
    bool answered;
  };
  const std::vector<Case> cases = {
      {5, {2, 3, 5}, 5, true}, {7, {2, 3, 5, 7}, 7, true},        {2, {2}, 2, true},
      {3, {2, 3}, 3, true},    {-1, {2, 3, 5, 7, -1}, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cardLine);
    testing_pc::FreshMachine machine(NoBuiltInCard());
    AllocatePlayerBuffers();
    // A line of -1 stands for a card whose interrupt reaches no line, so each wait runs out.
    FakeCard card(*machine, {.irq = c.cardLine});
    ASSERT_TRUE(ScanPorts());
    CardDriver.cardOutput = true;
    const std::uint8_t maskBefore = machine->pic().imr();
    const pc::InterruptVector vectorBefore = machine->vector(0x0D);
    machine.tracePorts();
    const pc::Tick start = machine->now();
    DetectIrq();
    EXPECT_EQ(SoundCard.irq, c.irq);
    EXPECT_EQ(CardDriver.irqAnswered, c.answered);
    EXPECT_FALSE(CardDriver.detecting);
    // Every line tried waited its 150 ms with one silent test block at 22222 Hz.
    std::vector<MaskStep> writes;
    for (const auto& a : machine.trace)
      if (a.write && a.port == 0x21) writes.push_back({a.when, a.value});
    ASSERT_EQ(writes.size(), 2 * c.tried.size() + 1);
    std::vector<int> tried;
    for (std::size_t i = 0; i + 1 < writes.size(); i += 2) {
      const int bit = writes[i].value ^ writes[i + 1].value;
      tried.push_back(bit == 0 ? -1 : __builtin_ctz(bit));
      // The full 150 ms pass even on the line that answers. The block itself lasts 1200 / 22222 s,
      // about 54 ms, so its interrupt has time to arrive.
      EXPECT_GE(writes[i + 1].when - writes[i].when, 150 * pc::kMillisecond);
      EXPECT_LT(writes[i + 1].when - writes[i].when, 151 * pc::kMillisecond);
    }
    EXPECT_EQ(tried, c.tried);
    EXPECT_GE(machine->now() - start, static_cast<pc::Tick>(c.tried.size()) * 150 * pc::kMillisecond);
    // The card finishes a block on every try, including those where its interrupt went to a line
    // that wasn't being tested.
    EXPECT_EQ(card.blocksEnded, static_cast<int>(c.tried.size()));
    // The whole mask and the vector of the line in use at entry come back.
    EXPECT_EQ(writes.back().value, maskBefore);
    EXPECT_EQ(machine->pic().imr(), maskBefore);
    EXPECT_EQ(machine->vector(0x0D), vectorBefore);
    // The speaker is off for the test and back on after it.
    EXPECT_EQ(card.dspBytes.front(), 0x40);
    EXPECT_EQ(card.dspBytes[1], 211);
    EXPECT_EQ(card.dspBytes[2], 0xD3);
    EXPECT_EQ(card.dspBytes.back(), 0xD1);
  }
}

TEST_F(CardSetupTest, TestBlocksAreSilentMonoBlocksOf1200Bytes) {
  addCard({.irq = 5});
  ASSERT_TRUE(ScanPorts());
  CardDriver.cardOutput = true;
  StereoEnabled = false;
  DetectIrq();
  const std::uint8_t* a = pc::HostPtr(MixBufferA);
  // 80h is the midpoint of unsigned 8-bit samples, so the block can't be heard.
  for (int i = 0; i < 1200; ++i) ASSERT_EQ(a[i], 0x80) << i;
  // The time constant is 256 - 1000000 div 22222 = 256 - 45 = 211. Detection leaves this and its
  // block size in the shared globals and doesn't put earlier values back.
  EXPECT_EQ(TimeConstant, 211);
  EXPECT_EQ(SamplesPerBuffer, 1200);
  const auto commands = cards[0]->commands();
  // Command 14h starts one 8-bit transfer and takes the length less one, low byte first: AFh, 04h
  // is 04AFh = 1199 for 1200 bytes. The rate is sent again before each block.
  const std::vector<std::vector<std::uint8_t>> expected = {
      {0x40, 211},        {0xD3}, {0x40, 211}, {0x14, 0xAF, 0x04}, {0x40, 211}, {0x14, 0xAF, 0x04}, {0x40, 211},
      {0x14, 0xAF, 0x04}, {0xD1}};  // lines 2, 3, 5
  EXPECT_EQ(commands, expected);
}

TEST_F(CardSetupTest, ASecondDetectionAfterAnAnswerTriesNoLine) {
  addCard({.irq = 7});
  ASSERT_TRUE(ScanPorts());
  CardDriver.cardOutput = true;
  DetectIrq();
  ASSERT_EQ(SoundCard.irq, 7);
  const int blocks = cards[0]->blocksEnded;
  m.tracePorts();
  DetectIrq();
  // A block started by the second call would last about 54 ms, so after 100 ms it would have ended
  // and shown up in the count.
  m->advanceTo(m->now() + 100 * pc::kMillisecond);
  EXPECT_EQ(SoundCard.irq, 7);
  EXPECT_EQ(maskWrites().size(), 1u);  // only the mask put back
  EXPECT_EQ(cards[0]->blocksEnded, blocks);
}

// Version 4 makes a 16 model with or without a mixer, while version 3 with a mixer makes a Pro.
// Version 2 without one is neither. Stereo follows the mixer and not the model.
TEST_F(CardSetupTest, StartUpDetectsTheLineAndDecidesTheModel) {
  struct Case {
    bool mixer;
    std::uint8_t major;
    bool pro, sixteen;
  };
  const Case cases[] = {
      {true, 3, true, false}, {true, 4, false, true}, {false, 4, false, true}, {false, 2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.major} + 10 * c.mixer);
    testing_pc::FreshMachine machine(NoBuiltInCard());
    AllocatePlayerBuffers();
    StereoEnabled = false;
    FakeCard card(*machine, {.port = 0x240, .irq = 7, .mixer = c.mixer, .versionMajor = c.major});
    machine.tracePorts();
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
    // Vector 0Fh is 8 + 7, the vector of the line found.
    EXPECT_EQ(machine->vector(0x0F), pc::VectorFor(SoundIrqHandler));
    EXPECT_EQ(machine->pic().imr() & 0x80, 0);
    // The test block's interrupt was waiting and is served once the line is open.
    EXPECT_GE(card.acknowledgements, 1);
    // Nothing may remain in service: without the handler's end-of-interrupt the controller would
    // hold back this line and those of lower priority.
    EXPECT_EQ(machine->pic().isr(), 0);
    EXPECT_EQ(card.dspBytes.back(), 0xD1);
  }
}

TEST_F(CardSetupTest, AGivenLineSkipsBothDetections) {
  FakeCard& card = addCard({.irq = 7});
  SoundCard.irq = 7;
  SoundCard.irqGiven = true;
  m.tracePorts();
  EXPECT_TRUE(InitSoundCard());
  EXPECT_EQ(SoundCard.irq, 7);
  EXPECT_EQ(card.blocksEnded, 1);  // the test block alone
  const auto commands = card.commands();
  // Detection begins by switching the speaker off with D3h, so the absence of that command shows
  // that it didn't run.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), std::vector<std::uint8_t>{0xD3}), 0);  // no detection
  const auto writes = maskWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0xB8 & ~0x80);
  EXPECT_EQ(m->vector(0x0F), pc::VectorFor(SoundIrqHandler));
  // This flag records a detection's answer only, so it stays false for a given line even though
  // the handler is installed and in use.
  EXPECT_TRUE(CardDriver.irqAnswered == false);
}

TEST_F(CardSetupTest, TheTestBlockIs2000FramesOfNearSilence) {
  FakeCard& card = addCard();
  SoundCard.irqGiven = true;
  // Playback is marked as running beforehand, so the halted state checked below must come from the
  // start-up itself.
  PlaybackHalted = false;
  ASSERT_TRUE(InitSoundCard());
  const std::uint8_t* a = pc::HostPtr(MixBufferA);
  // 7Fh is one step below the midpoint. The fill reaches past the block, since 3000 bytes are
  // checked and only 2000 are sent.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(a[i], 0x7F) << i;
  EXPECT_EQ(SamplesPerBuffer, 2000);
  EXPECT_TRUE(PlaybackHalted);
  const auto commands = card.commands();
  const std::vector<std::uint8_t> block = {0x14, 0xCF, 0x07};  // 1999
  EXPECT_NE(std::find(commands.begin(), commands.end(), block), commands.end());
}

// A true result means that a card was found, not that it can be heard; cardOutput tells the two
// apart.
TEST_F(CardSetupTest, NoLineAnsweringLeavesTheCardFoundButUnheard) {
  FakeCard& card = addCard({.irq = -1});
  EXPECT_TRUE(InitSoundCard());
  EXPECT_EQ(SoundCard.irq, 16);
  EXPECT_TRUE(SoundCard.detected);
  EXPECT_FALSE(CardDriver.handlerInstalled);
  EXPECT_FALSE(CardDriver.cardOutput);
  EXPECT_FALSE(m->vector(0x18));
  EXPECT_EQ(card.dspBytes.back(), 0xD3);
}

TEST_F(CardSetupTest, ANoSoundRequestFindsTheCardButKeepsItQuiet) {
  FakeCard& card = addCard({.irq = 5});
  NoSoundRequest = true;
  EXPECT_TRUE(InitSoundCard());
  EXPECT_TRUE(SoundCard.detected);
  EXPECT_EQ(SoundCard.irq, 5);
  EXPECT_FALSE(CardDriver.cardOutput);
  EXPECT_FALSE(CardDriver.handlerInstalled);
  // D3h as the last command means that the speaker stays off.
  EXPECT_EQ(card.dspBytes.back(), 0xD3);
}

// DMA channels 4, 7 and 255 and given lines outside 2 to 7 are refused before the first port
// access, so even the scan doesn't run.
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
    testing_pc::FreshMachine machine(NoBuiltInCard());
    AllocatePlayerBuffers();
    // A working card is present in every case, so the refusal can only come from the settings.
    FakeCard card(*machine, {});
    SoundCard.dmaChannel = c.dma;
    SoundCard.irqGiven = c.irqGiven;
    SoundCard.irq = c.irq;
    machine.tracePorts();
    EXPECT_FALSE(InitSoundCard());
    EXPECT_TRUE(CardAbsent);
    EXPECT_FALSE(SoundCard.detected);
    EXPECT_FALSE(CardDriver.cardOutput);
    // Shutdown and reset are called after the refusal to show that CardAbsent keeps them off the
    // ports as well.
    ShutdownSoundCard();
    DspReset();
    EXPECT_TRUE(machine.trace.empty());
  }
}

TEST_F(CardSetupTest, AValidGivenLineAndChannelAreAccepted) {
  for (std::uint8_t line = 2; line <= 7; ++line) EXPECT_TRUE(IrqServable(line)) << int{line};
  addCard({.irq = 3});
  SoundCard.dmaChannel = 3;
  SoundCard.irqGiven = true;
  SoundCard.irq = 3;
  EXPECT_TRUE(InitSoundCard());
  EXPECT_TRUE(CardDriver.cardOutput);
}

TEST_F(CardSetupTest, ShutdownPutsTheVectorAndMaskBackAndHaltsTheCard) {
  FakeCard& card = addCard({.irq = 5});
  const pc::InterruptVector before = m->vector(0x0D);
  ASSERT_TRUE(InitSoundCard());
  // The vector must have changed first, or finding the old one after shutdown would prove nothing.
  ASSERT_NE(m->vector(0x0D), before);
  card.dspBytes.clear();
  m.tracePorts();
  ShutdownSoundCard();
  EXPECT_EQ(m->vector(0x0D), before);
  EXPECT_EQ(m->pic().imr() & 0x20, 0x20);
  const auto writes = Writes(m.trace);
  // The order is fixed: the line is closed, the speaker goes off with D3h, the controller gets an
  // end-of-interrupt, and D0h halts the transfer.
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].port, 0x21);
  EXPECT_EQ(writes[1], W(0x22C, 0xD3));
  EXPECT_EQ(writes[2], W(0x20, 0x20));
  EXPECT_EQ(writes[3], W(0x22C, 0xD0));
  // The speaker-off byte goes out without the ready poll; the halt waits for it.
  const auto all = Accesses(m.trace);
  EXPECT_EQ(all[2], W(0x22C, 0xD3));
  EXPECT_EQ(all[3], W(0x20, 0x20));
  // This read is the ready poll. The top bit of 7Fh is clear, which means that the card can take
  // the next byte.
  EXPECT_EQ(all[4], R(0x22C, 0x7F));
}

TEST_F(CardSetupTest, ShutdownWithoutACardTouchesNothing) {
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
