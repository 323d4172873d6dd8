// Sound blocks: the 8237 programming and the DSP commands of the three output paths, and the
// block the card then plays from memory.
#include <gtest/gtest.h>

#include "player/mixer.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"
#include "soundcard/dma_blocks.hpp"
#include "tests/soundcard/card_test_fixture.hpp"

using namespace testing_card;

namespace {

using pc::CardModel;

class DmaBlocksTest : public CardTest {
 protected:
  DmaBlocksTest() { fit(Pro()); }

  // Fits `card` and finds it, ready to play blocks at 22222 Hz.
  void fit(pc::CardConfig card) {
    refit(card);
    EXPECT_TRUE(ScanPorts());
    CardDriver.cardOutput = true;
    SoundCard.dmaChannel = card.dma;
    SoundCard.model16 = card.model == CardModel::sb16;
    TimeConstant = 211;
  }

  // The DSP writes of one byte each, as the DSP port sees them.
  static std::vector<Access> Dsp(std::initializer_list<std::uint8_t> bytes) {
    std::vector<Access> out;
    for (std::uint8_t b : bytes) out.push_back(W(0x22C, b));
    return out;
  }
  // The 8237 programming of channel 1 for a buffer at `address` and `bytes` bytes.
  static std::vector<Access> Dma1(std::uint32_t address, std::uint16_t bytes) {
    const std::uint16_t count = bytes - 1;
    return {W(0x0A, 5),
            W(0x0C, 0),
            W(0x0B, 0x49),
            W(0x02, address & 0xFF),
            W(0x02, (address >> 8) & 0xFF),
            W(0x03, count & 0xFF),
            W(0x03, count >> 8),
            W(0x83, (address >> 16) & 0xFF)};
  }
  static std::vector<Access> Join(std::initializer_list<std::vector<Access>> parts) {
    std::vector<Access> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  // Plays a block; its trace's writes, with `heard` from the block's start.
  std::vector<Access> playAndTrace(pc::FarPtr buffer, std::uint16_t frames) {
    heard.clear();
    m.trace.clear();
    m.tracePorts();
    PlayBlock(buffer, frames);
    m->ports().record(nullptr);
    return Writes(m.trace);
  }
  // Runs the card for `duration` more and returns what it took since the block's start.
  std::vector<std::uint8_t> playFor(pc::Tick duration) {
    m->advanceTo(m->now() + duration);
    return heard;
  }
  void fillBuffer(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) m->memory()[kBuffer + i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  }

  static constexpr std::uint32_t kBuffer = 0x12345;
  const pc::FarPtr buffer{0x1234, 0x0005};  // physical 0x12345
};

TEST_F(DmaBlocksTest, PlainStereoDoublesTheRateAndTheLength) {
  StereoEnabled = true;
  fillBuffer(2 * 2772);
  const auto expected =
      Join({Dsp({0x40, 211, 0x40, 234}), Dma1(0x12345, 2 * 2772), Dsp({0x48, 0xA7, 0x15, 0x91}), {W(0x0A, 1)}});
  EXPECT_EQ(playAndTrace(buffer, 2772), expected);
  ExpectDspWritesWaitedForReady(m.trace);
  // High speed at 45454 bytes a second (22 us each): the whole buffer, once, then the interrupt.
  EXPECT_EQ(card().timeConstant(), 234);
  EXPECT_TRUE(card().transferActive());
  EXPECT_EQ(pc::inb(0x22C) & 0x80, 0x80) << "a high-speed block leaves the DSP deaf";
  const std::vector<std::uint8_t> played = playFor(2 * 2772 * 22 * pc::kMicrosecond);
  EXPECT_EQ(played, memory(kBuffer, 2 * 2772));
  EXPECT_TRUE(card().irqAsserted());
  EXPECT_FALSE(card().transferActive());
}

TEST_F(DmaBlocksTest, PlainMonoUsesSingleCycleOutput) {
  StereoEnabled = false;
  fillBuffer(2772);
  const auto expected = Join({Dsp({0x40, 211}), Dma1(0x12345, 2772), Dsp({0x14, 0xD3, 0x0A}), {W(0x0A, 1)}});
  EXPECT_EQ(playAndTrace(buffer, 2772), expected);
  ExpectDspWritesWaitedForReady(m.trace);
  EXPECT_EQ(card().timeConstant(), 211);
  EXPECT_FALSE(card().stereoOutput());
  const pc::Tick last = 2771 * 45 * pc::kMicrosecond;  // the first byte is taken at the unmask
  EXPECT_FALSE(playFor(last - 2 * pc::kMicrosecond).empty());
  EXPECT_FALSE(card().irqAsserted());
  m->advanceTo(m->now() + 2 * pc::kMicrosecond);
  EXPECT_TRUE(card().irqAsserted()) << "at the tick of the block's last byte";
  EXPECT_FALSE(card().transferActive());
}

TEST_F(DmaBlocksTest, Model16SendsTheFullCommandOnlyWhenTheLengthChanges) {
  fit({CardModel::sb16, 0x220, 5, 1});
  StereoEnabled = true;
  const auto full = Join({Dsp({0x40, 211}), Dma1(0x12345, 5544), Dsp({0xC6, 0x20, 0xA7, 0x15}), {W(0x0A, 1)}});
  const auto repeat = Join({Dsp({0x40, 211}), Dma1(0x12345, 5544), Dsp({0x45}), {W(0x0A, 1)}});
  EXPECT_EQ(playAndTrace(buffer, 2772), full);
  EXPECT_TRUE(card().transferActive());
  EXPECT_TRUE(card().stereoOutput()) << "0xC6 with mode 0x20";
  EXPECT_EQ(playAndTrace(buffer, 2772), repeat);
  EXPECT_EQ(playAndTrace(buffer, 2772), repeat);
  EXPECT_TRUE(card().transferActive()) << "0x45 keeps the auto-init transfer going";
  const auto changed = Join({Dsp({0x40, 211}), Dma1(0x12345, 2 * 1386), Dsp({0xC6, 0x20, 0xD3, 0x0A}), {W(0x0A, 1)}});
  EXPECT_EQ(playAndTrace(buffer, 1386), changed);
  EXPECT_EQ(CardDriver.lastBlockLength, 2772);

  StereoEnabled = false;
  DspWrite(DspHaltDma);  // the running transfer stops, so what is heard next is the new block
  fillBuffer(1000);
  const auto mono = Join({Dsp({0x40, 211}), Dma1(0x12345, 1000), Dsp({0xC6, 0x00, 0xE7, 0x03}), {W(0x0A, 1)}});
  EXPECT_EQ(playAndTrace(buffer, 1000), mono);
  ExpectDspWritesWaitedForReady(m.trace);
  EXPECT_FALSE(card().stereoOutput());
  // The 16 plays the block's bytes, 1000 of them before its interrupt.
  const std::vector<std::uint8_t> played = playFor(999 * 45 * pc::kMicrosecond);
  EXPECT_EQ(played, memory(kBuffer, 1000));
  EXPECT_TRUE(card().irqAsserted());
}

TEST_F(DmaBlocksTest, AddressSplitsIntoLowHighAndPage) {
  struct Case {
    pc::FarPtr buffer;
    std::uint8_t low, high, page;
  };
  const Case cases[] = {{{0x1234, 0x0005}, 0x45, 0x23, 0x01},
                        {{0x0000, 0x0000}, 0x00, 0x00, 0x00},
                        {{0x9000, 0xFFFF}, 0xFF, 0xFF, 0x09},
                        {{0x8FFF, 0x0010}, 0x00, 0x00, 0x09}};
  StereoEnabled = false;
  std::uint8_t mark = 0x5A;
  for (const Case& c : cases) {
    m->memory()[c.buffer.linear()] = ++mark;
    const auto writes = playAndTrace(c.buffer, 100);
    EXPECT_EQ(writes[5], W(0x02, c.low));
    EXPECT_EQ(writes[6], W(0x02, c.high));
    EXPECT_EQ(writes[9], W(0x83, c.page));
    // The card takes its first byte from that address at the unmask.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), mark);
  }
}

TEST_F(DmaBlocksTest, EachChannelUsesItsOwnPorts) {
  struct Case {
    std::uint8_t channel, address, count, page;
  };
  const Case cases[] = {{0, 0x00, 0x01, 0x87}, {1, 0x02, 0x03, 0x83}, {2, 0x04, 0x05, 0x81}, {3, 0x06, 0x07, 0x82}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.channel});
    fit(Pro(0x220, 5, c.channel));
    StereoEnabled = false;
    fillBuffer(100);
    const auto writes = playAndTrace(buffer, 100);
    const std::vector<Access> dma(writes.begin() + 2, writes.begin() + 10);
    const std::vector<Access> expected = {W(0x0A, c.channel + 4), W(0x0C, 0),         W(0x0B, 0x48 + c.channel),
                                          W(c.address, 0x45),     W(c.address, 0x23), W(c.count, 99),
                                          W(c.count, 0),          W(c.page, 0x01)};
    EXPECT_EQ(dma, expected);
    EXPECT_EQ(writes.back(), W(0x0A, c.channel));
    // A card on that channel plays the block.
    EXPECT_EQ(playFor(100 * 45 * pc::kMicrosecond), memory(kBuffer, 100));
  }
}

TEST_F(DmaBlocksTest, AChannelPastTheTablesIsNeverProgrammed) {
  SoundCard.dmaChannel = 4;
  EXPECT_TRUE(playAndTrace(buffer, 100).empty());
  EXPECT_FALSE(card().transferActive());
}

TEST_F(DmaBlocksTest, StereoConstantsOfThePresets) {
  // Each result is 256 - (256 - mono) / 2 in whole numbers: 181 leaves 75, half is 37, giving 219.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{131, 194}, {156, 206}, {181, 219}, {196, 226}, {211, 234}};
  for (const auto& [mono, stereo] : cases) EXPECT_EQ(StereoTimeConstant(mono), stereo) << int{mono};
}

class BlockEndTest : public DmaBlocksTest {
 protected:
  BlockEndTest() {
    MixBufferA = pc::FarPtr{0x2000, 0};
    MixBufferB = pc::FarPtr{0x3000, 0};
    StereoEnabled = false;
    SamplesPerBuffer = 500;
    CardDriver.detecting = false;
    // A short block has ended: the card asserts its line, as when the handler runs.
    PlayBlock(MixBufferA, 10);
    m->advanceTo(m->now() + pc::kMillisecond);
    EXPECT_TRUE(card().irqAsserted());
  }
};

TEST_F(BlockEndTest, HaltedPlaybackOnlyAcknowledgesTheCard) {
  PlaybackHalted = true;
  BufferToggle = true;
  MixRequest = false;
  m.tracePorts();
  SoundIrqHandler();
  // Nothing waits to be read, so read-status shows bit 7 clear; the read takes the line down.
  EXPECT_EQ(Accesses(m.trace), (std::vector<Access>{R(0x22E, 0x7F), W(0x20, 0x20)}));
  EXPECT_FALSE(card().irqAsserted());
  EXPECT_FALSE(card().transferActive());
  EXPECT_TRUE(BufferToggle);
  EXPECT_FALSE(MixRequest);
}

TEST_F(BlockEndTest, ABlockEndStartsTheBufferTheToggleNamesAndAsksForARow) {
  PlaybackHalted = false;
  struct Case {
    bool toggle;
    std::uint8_t page;
  };
  for (const Case c : {Case{true, 0x02}, Case{false, 0x03}}) {
    BufferToggle = c.toggle;
    MixRequest = false;
    m.trace.clear();
    m.tracePorts();
    SoundIrqHandler();
    const auto accesses = Accesses(m.trace);
    ASSERT_GE(accesses.size(), 3u);
    EXPECT_EQ(accesses.front(), R(0x22E, 0x7F));
    EXPECT_EQ(accesses.back(), W(0x20, 0x20));
    const auto writes = Writes(m.trace);
    EXPECT_EQ(writes[9], W(0x83, c.page));
    EXPECT_EQ(writes[7], W(0x03, (500 - 1) & 0xFF));
    EXPECT_EQ(BufferToggle, !c.toggle);
    EXPECT_TRUE(MixRequest);
    EXPECT_FALSE(card().irqAsserted()) << "acknowledged before the next block";
    EXPECT_TRUE(card().transferActive()) << "the next block plays";
    // That block ends 500 bytes later and asserts the line again.
    m->advanceTo(m->now() + 500 * 45 * pc::kMicrosecond);
    EXPECT_TRUE(card().irqAsserted());
  }
}

TEST_F(BlockEndTest, DuringDetectionTheHandlerOnlyNotesTheAnswer) {
  CardDriver.detecting = true;
  CardDriver.irqAnswered = false;
  PlaybackHalted = false;
  m.tracePorts();
  SoundIrqHandler();
  EXPECT_TRUE(CardDriver.irqAnswered);
  EXPECT_EQ(Accesses(m.trace), (std::vector<Access>{W(0x20, 0x20)}));
  EXPECT_TRUE(card().irqAsserted()) << "the detection acknowledges the card after the line's test";
}

}  // namespace
