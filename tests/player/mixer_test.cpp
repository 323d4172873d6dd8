// The software mixer: silent levels, per-frame contributions, the mono and stereo passes, voice
// ends and loops, and the run-length end test against a frame-by-frame reference.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/heap.hpp"
#include "tests/player/player_fixture.hpp"

namespace {

using testing_pc::PlayerTest;

// Checks the path from sample bytes to output bytes. Voices add their scaled bytes to 16-bit
// accumulators that rest at 0x8080; a mono or stereo pass then shifts, scales and stores the sums
// in the mix buffer chosen by BufferToggle. Some tests hand MixVoice their own accumulator, others
// fill Voices and run a whole pass, which depends on MixShift, MasterVolume and SamplesPerBuffer
// being set beforehand. ReferenceMix is the slow, plain model of one voice, and its samples and
// final voice state serve as the expected result.
class Mixer : public PlayerTest {
 protected:
  // Sample bytes in emulated memory, followed by a guard of 0x7F bytes that would show up
  // loudly in the accumulators if anything read past the data.
  pc::FarPtr PutSample(const std::vector<std::uint8_t>& data) {
    const pc::FarPtr block = pc::GetMem(static_cast<std::uint32_t>(data.size()) + 256);
    std::uint8_t* p = pc::HostPtr(block);
    std::copy(data.begin(), data.end(), p);
    std::fill(p + data.size(), p + data.size() + 256, 0x7F);
    return block;
  }
  Voice Playing(const std::vector<std::uint8_t>& data, std::uint32_t volume = 64, std::uint32_t step = 0x10000) {
    Voice v;
    // The mono pass collects its voices in the left accumulator; the stereo tests replace this
    // with the channel's entry in StereoRoutineTable.
    v.mixRoutine = MixChannelLeft;
    v.sample = PutSample(data);
    // An offset from the start of the sample, not an address.
    v.sampleEnd = static_cast<std::uint32_t>(data.size());
    v.volume = volume;
    v.step = step;
    return v;
  }
  static std::vector<std::uint8_t> Output(pc::FarPtr buffer, std::size_t bytes) { return Bytes(buffer, bytes); }
};

std::vector<std::uint8_t> Pseudo(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    // A fixed generator, so a failing case fails again with the same bytes. The byte is taken from
    // the upper half because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return v;
}

// The channel routine frame by frame, every end test before every read.
std::vector<std::uint16_t> ReferenceMix(Voice& v, const std::vector<std::uint8_t>& data, std::uint32_t frames) {
  std::vector<std::uint16_t> acc(frames, 0x8080);
  const std::uint32_t length = v.sampleEnd & 0xFFFF;
  // Playback stops 20 bytes before the end: 1000 bytes give a limit of 980. A sample shorter than
  // 20 gets limit 0, so the end test fires at once instead of the subtraction wrapping around.
  const std::uint16_t limit = length < 20 ? 0 : static_cast<std::uint16_t>(v.sampleEnd - 20);
  for (std::uint32_t k = 0; k < frames; ++k) {
    if (limit <= (v.position >> 16)) {
      // The loop length merely decides whether the voice loops, with 10 as the minimum. The jump
      // back happens at the limit, not at loopStart + loopLength. A loop start outside the data
      // ends the voice too.
      if (v.loopLength < 10 || (v.loopStart & 0xFFFF) >= length) {
        v.mixRoutine = MixChannelSilent;
        v.volume = 0;
        return acc;
      }
      // Only the whole part is replaced; keeping the fraction preserves the pitch across the jump.
      // A loop start inside the tail makes the test fire again on the next frame, so with start
      // 990 of 1000 byte 990 is read repeatedly.
      v.position = ((v.loopStart & 0xFFFF) << 16) | (v.position & 0xFFFF);
    }
    const std::uint32_t index = v.position >> 16;
    EXPECT_LT(index, length) << "frame " << k;
    if (index >= length) return acc;
    // The XOR maps a signed byte to 0..255, so -128 adds nothing and 0 adds 128 at volume 64. Just
    // the low eight bits of the volume count.
    acc[k] = static_cast<std::uint16_t>(acc[k] + (((data[index] ^ 0x80) * (v.volume & 0xFF)) >> 6));
    v.position += v.step;
  }
  return acc;
}

TEST_F(Mixer, RunLengthEndTestMatchesTheFrameByFrameRule) {
  struct Case {
    const char* what;
    std::uint32_t length, loopStart, loopLength, position, step, volume, frames;
  };
  // The cases sit on the edges of the end test. With 21 bytes the limit is 1, so a step of a
  // quarter byte reads byte 0 four times before the voice ends. The wrapping step overflows the
  // 32-bit position, and volume 300 acts as 300 & 0xFF = 44.
  const Case cases[] = {
      {"ends mid-buffer", 1000, 0, 0, 0, 0x10000, 64, 2000},
      {"loop with a fractional step", 1000, 100, 800, 0, 0x18000, 64, 4000},
      {"loop inside the tail", 1000, 990, 10, 0, 0x23456, 40, 4000},
      {"loop start at the limit", 1000, 980, 10, 0x3C00000, 0x8000, 64, 4000},
      {"big step", 100, 0, 50, 0, 0x100000, 64, 4000},
      {"step 0", 500, 0, 0, 0x120000, 0, 64, 4000},
      {"wrapping step", 60000, 0, 60000, 0, 0xF0000001, 64, 4000},
      {"start past the end", 1000, 10, 100, 0xFFFF0000, 0x10000, 64, 300},
      {"start past the end, no loop", 1000, 0, 0, 0x7000000, 0x10000, 64, 300},
      {"shorter than the tail, looping", 10, 4, 10, 0, 0x10000, 64, 100},
      {"exactly the tail, looping", 20, 6, 12, 0, 0x10000, 64, 100},
      {"21 bytes", 21, 0, 0, 0, 0x4000, 64, 100},
      {"empty", 0, 0, 12, 0, 0x10000, 64, 100},
      {"loop start past the data", 200, 200, 40, 0, 0x10000, 64, 1000},
      {"loop length 9 does not loop", 200, 10, 9, 0, 0x10000, 64, 1000},
      {"volume above 8 bits", 400, 0, 400, 0, 0x12345, 300, 4000},
      {"volume 255", 400, 0, 400, 0, 0x12345, 255, 4000},
      {"largest sample", 65534, 1000, 64534, 0, 0x250000, 64, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto data = Pseudo(c.length, c.length + c.step);
    Voice v = Playing(data, c.volume, c.step);
    v.loopStart = c.loopStart;
    v.loopLength = c.loopLength;
    v.position = c.position;
    // Copied before mixing, because both routines advance the voice they are given.
    Voice expected = v;
    const auto want = ReferenceMix(expected, data, c.frames);
    std::vector<std::uint16_t> got(c.frames, 0x8080);
    MixVoice(v, got.data(), c.frames);
    EXPECT_EQ(got, want);
    // The voice's state must agree as well as the sound, since the next buffer continues from it.
    EXPECT_EQ(v.mixRoutine, expected.mixRoutine);
    EXPECT_EQ(v.volume, expected.volume);
    EXPECT_EQ(v.position, expected.position);
  }
}

TEST_F(Mixer, SilentBuffersConvertToTheChannelCountLevel) {
  struct Case {
    int channels;
    std::uint8_t shift, masterVolume;
    bool stereo;
    std::uint8_t level;
  };
  // With no voice playing, the accumulators stay at 0x8080. Shifted by 2 and cut to a byte that is
  // 0x20, by 3 it is 0x10; master volume 63 then gives (0x20 * 63) >> 6 = 0x1F.
  for (const Case c : {Case{4, 2, 64, false, 0x20}, Case{8, 3, 64, false, 0x10}, Case{4, 2, 63, false, 0x1F},
                       Case{4, 2, 64, true, 0x20}, Case{8, 3, 64, true, 0x10}, Case{8, 3, 63, true, 0x0F},
                       Case{4, 2, 32, false, 0x10}, Case{4, 2, 0, true, 0x00}}) {
    ChannelCount = static_cast<std::uint16_t>(c.channels);
    MixShift = c.shift;
    MasterVolume = c.masterVolume;
    SamplesPerBuffer = 1000;
    (c.stereo ? FillMixBufferStereo : FillMixBufferMono)();
    const auto out = Output(MixBufferA, c.stereo ? 2000 : 1000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](std::uint8_t b) { return b == c.level; }))
        << c.channels << " channels, volume " << int{c.masterVolume} << (c.stereo ? " stereo" : " mono");
  }
}

TEST_F(Mixer, PerFrameContributions) {
  struct Case {
    std::uint32_t volume;
    std::uint8_t byte;
    std::uint16_t contribution;
  };
  // Products are cut, not rounded: 65 * 255 = 16575, and shifted right by 6 that is 258. Volume
  // 0x140 keeps its low byte 0x40 and so acts as 64.
  for (const Case c :
       {Case{64, 0x00, 128}, Case{64, 0x7F, 255}, Case{64, 0x80, 0}, Case{64, 0xFF, 127}, Case{32, 0x00, 64},
        Case{0, 0x7F, 0}, Case{255, 0x7F, 1016}, Case{65, 0x7F, 258}, Case{0x140, 0x7F, 255}}) {
    Voice v = Playing(std::vector<std::uint8_t>(100, c.byte), c.volume);
    std::vector<std::uint16_t> acc(10, 0x8080);
    MixVoice(v, acc.data(), 10);
    EXPECT_EQ(acc[9], 0x8080 + c.contribution) << "volume " << c.volume << " byte " << int{c.byte};
  }
}

TEST_F(Mixer, FourLoudChannelsInMonoAndStereo) {
  for (bool stereo : {false, true}) {
    for (int ch = 1; ch <= 4; ++ch) {
      Voices[ch] = Playing(std::vector<std::uint8_t>(3000, 0x00));
      Voices[ch].mixRoutine = stereo ? StereoRoutineTable[ch] : MixChannelLeft;
    }
    SamplesPerBuffer = 500;
    (stereo ? FillMixBufferStereo : FillMixBufferMono)();
    const auto out = Output(MixBufferA, stereo ? 1000 : 500);
    // Four voices add 128 each in mono: (0x8080 + 512) >> 2 = 0x20A0, kept byte 0xA0. In stereo
    // two voices share a side: (0x8080 + 256) >> 2 = 0x2060, kept byte 0x60.
    const std::uint8_t level = stereo ? 0x60 : 0xA0;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](std::uint8_t b) { return b == level; })) << stereo;
  }
}

TEST_F(Mixer, StereoSidesByChannel) {
  ChannelCount = 8;
  MixShift = 3;
  SamplesPerBuffer = 100;
  for (int loud = 1; loud <= 8; ++loud) {
    // Clears the voice of the previous round, which would otherwise still add to its side.
    for (int ch = 1; ch <= 8; ++ch) Voices[ch] = Voice{};
    Voices[loud] = Playing(std::vector<std::uint8_t>(1000, 0x7F));
    Voices[loud].mixRoutine = StereoRoutineTable[loud];
    FillMixBufferStereo();
    const auto out = Output(MixBufferA, 200);
    const bool left = loud == 1 || loud == 2 || loud == 5 || loud == 6;
    // (0x8080 + 255) >> 3 = 0x102F: kept byte 0x2F; silence is 0x10.
    for (int k = 0; k < 100; ++k) {
      ASSERT_EQ(out[2 * k], left ? 0x2F : 0x10) << "channel " << loud << " frame " << k;
      ASSERT_EQ(out[2 * k + 1], left ? 0x10 : 0x2F) << "channel " << loud << " frame " << k;
    }
  }
}

TEST_F(Mixer, RoutineTableSplitsThePairs) {
  const MixRoutine want[] = {MixChannelLeft, MixChannelLeft, MixChannelRight, MixChannelRight,
                             MixChannelLeft, MixChannelLeft, MixChannelRight, MixChannelRight};
  // The routine table counts channels from 1, the expected list from 0.
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(StereoRoutineTable[ch], want[ch - 1]) << ch;
}

TEST_F(Mixer, VoiceEndingMidBufferFallsSilent) {
  Voices[1] = Playing(std::vector<std::uint8_t>(120, 0x00));  // the end test fires at byte 100
  SamplesPerBuffer = 300;
  FillMixBufferMono();
  const auto out = Output(MixBufferA, 300);
  for (int k = 0; k < 300; ++k) ASSERT_EQ(out[k], k < 100 ? 0x40 : 0x20) << k;  // (0x8080 + 128) >> 2 keeps 0x40
  EXPECT_EQ(Voices[1].mixRoutine, &MixChannelSilent);
  EXPECT_EQ(Voices[1].volume, 0u);
  // A second pass shows that the ended voice stays silent. The passes leave BufferToggle alone, so
  // this one overwrites MixBufferA again.
  FillMixBufferMono();
  const auto next = Output(MixBufferA, 300);
  EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](std::uint8_t b) { return b == 0x20; }));
}

TEST_F(Mixer, LoopJumpKeepsTheFraction) {
  // 60 bytes: the end test fires from byte 40; the loop goes back to byte 10.
  std::vector<std::uint8_t> data(60);
  for (int i = 0; i < 60; ++i) data[i] = static_cast<std::uint8_t>(0x80 + i);  // contribution = index
  Voice v = Playing(data, 64, 0x18000);
  v.loopStart = 10;
  v.loopLength = 20;
  v.position = 0x270000;  // byte 39
  // Starting from 0 instead of 0x8080 leaves the bare contributions, which here equal the byte
  // indexes read.
  std::vector<std::uint16_t> acc(4, 0);
  MixVoice(v, acc.data(), 4);
  // 39.0 -> 40.5 jumps to 10.5 -> 12.0 -> 13.5
  EXPECT_EQ(acc, (std::vector<std::uint16_t>{39, 10, 12, 13}));
  // After the fourth frame the position moves on from 13.5 to 15.0, ready for the next buffer.
  EXPECT_EQ(v.position, 0xF0000u);
  EXPECT_EQ(v.mixRoutine, &MixChannelLeft);
}

TEST_F(Mixer, OutputSizesAndTheBufferToggle) {
  struct Case {
    bool stereo, toggle;
    std::uint16_t frames;
    std::uint32_t bytes;
  };
  // Frames are capped at 4000 in both modes, so 5000 stereo frames write 8000 bytes and 60000 mono
  // frames write 4000.
  for (const Case c : {Case{false, true, 1008, 1008}, Case{false, false, 40, 40}, Case{true, true, 2772, 5544},
                       Case{true, false, 4000, 8000}, Case{false, true, 4000, 4000}, Case{true, true, 5000, 8000},
                       Case{false, false, 60000, 4000}}) {
    // A filler that differs from the silent level 0x20 makes untouched bytes recognisable.
    pc::Fill(MixBufferA, MixBufferBytes, 0xEE);
    pc::Fill(MixBufferB, MixBufferBytes, 0xEE);
    SamplesPerBuffer = c.frames;
    BufferToggle = c.toggle;
    (c.stereo ? FillMixBufferStereo : FillMixBufferMono)();
    const auto target = Output(c.toggle ? MixBufferA : MixBufferB, MixBufferBytes);
    const auto other = Output(c.toggle ? MixBufferB : MixBufferA, MixBufferBytes);
    // The count and the check of the first bytes belong together: they prove that exactly this
    // many bytes were written, without a gap and from the start.
    const auto written = static_cast<std::size_t>(std::count(target.begin(), target.end(), 0x20));
    EXPECT_EQ(written, c.bytes) << c.frames << (c.stereo ? " stereo" : " mono");
    EXPECT_TRUE(std::all_of(target.begin(), target.begin() + c.bytes, [](std::uint8_t b) { return b == 0x20; }));
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](std::uint8_t b) { return b == 0xEE; }));
  }
}

TEST_F(Mixer, BuffersAreSeparateAndMixBuffersStayInOneDmaPage) {
  const pc::FarPtr buffers[] = {MixBufferA, MixBufferB, AccumBufferLeft, AccumBufferRight};
  for (const auto& b : buffers) EXPECT_FALSE(b.isNull());
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      // 8000 bytes is what 4000 frames need, either as stereo byte pairs or as 16-bit sums.
      const std::uint32_t a = buffers[i].linear(), b = buffers[j].linear();
      EXPECT_TRUE(a + 8000 <= b || b + 8000 <= a) << i << " and " << j << " overlap";
    }
  // The PC's DMA controller counts addresses within one 64 KiB page, so a block crossing the
  // boundary would wrap to the page's start.
  for (const auto& b : {MixBufferA, MixBufferB}) EXPECT_EQ(b.linear() >> 16, (b.linear() + MixBufferBytes - 1) >> 16);
}

// Every frame different, every kept byte checked: the conversion's shift, scale and low byte,
// in mono and in stereo pairs, over lengths with and without a partial last group.
TEST_F(Mixer, ConversionOfEachFrame) {
  struct Case {
    bool stereo;
    int channels;
    std::uint8_t masterVolume;
    std::uint16_t frames;
  };
  for (const Case c : {Case{false, 4, 64, 37}, Case{false, 8, 128, 100}, Case{false, 4, 255, 16}, Case{true, 4, 64, 37},
                       Case{true, 8, 200, 9}, Case{true, 4, 63, 4000}, Case{false, 8, 1, 4000}}) {
    ChannelCount = static_cast<std::uint16_t>(c.channels);
    MixShift = c.channels == 8 ? 3 : 2;
    MasterVolume = c.masterVolume;
    SamplesPerBuffer = c.frames;
    std::vector<std::uint16_t> left(c.frames, 0x8080), right(c.frames, 0x8080);
    for (int ch = 1; ch <= c.channels; ++ch) {
      // 9000 bytes outlast the longest case: channel 8 steps about 1.1 bytes per frame, some 4383
      // bytes in 4000 frames, so no voice reaches its end here.
      const auto data = Pseudo(9000, static_cast<std::uint32_t>(ch));
      Voices[ch] =
          Playing(data, 30 + 10 * static_cast<std::uint32_t>(ch), 0x9000 + 0x1111 * static_cast<std::uint32_t>(ch));
      Voices[ch].mixRoutine = c.stereo ? StereoRoutineTable[ch] : MixChannelLeft;
      Voice copy = Voices[ch];
      const auto one = ReferenceMix(copy, data, c.frames);
      auto& side = Voices[ch].mixRoutine == &MixChannelRight ? right : left;
      // The resting level is already in both sides, so it is taken off each voice's result before
      // adding; otherwise it would count once per channel.
      for (std::size_t k = 0; k < c.frames; ++k) side[k] = static_cast<std::uint16_t>(side[k] + one[k] - 0x8080);
    }
    (c.stereo ? FillMixBufferStereo : FillMixBufferMono)();
    const auto out = Output(MixBufferA, c.stereo ? 2u * c.frames : c.frames);
    auto kept = [&](std::uint16_t acc) {
      // The sum is cut to a byte before scaling and again after it. A kept 0x80 at master volume
      // 255 gives 32640 >> 6 = 0x1FE, which is stored as 0xFE.
      return static_cast<std::uint8_t>(static_cast<std::uint16_t>(((acc >> MixShift) & 0xFF) * c.masterVolume) >> 6);
    };
    for (std::size_t k = 0; k < c.frames; ++k) {
      if (c.stereo) {
        ASSERT_EQ(out[2 * k], kept(left[k])) << k;
        ASSERT_EQ(out[2 * k + 1], kept(right[k])) << k;
      } else {
        ASSERT_EQ(out[k], kept(left[k])) << k;
      }
    }
  }
}

TEST_F(Mixer, PassesWithoutBuffersDoNothing) {
  MixBufferA = MixBufferB = AccumBufferLeft = AccumBufferRight = pc::FarPtr{};
  // A sounding voice gives the passes something they could write.
  Voices[1] = Playing(std::vector<std::uint8_t>(300, 0));
  // The first 0x400 bytes hold the interrupt vectors, where a write through a null pointer would
  // land.
  const std::vector<std::uint8_t> vectors(m->memory(), m->memory() + 0x400);
  FillMixBufferMono();
  FillMixBufferStereo();
  EXPECT_EQ(std::vector<std::uint8_t>(m->memory(), m->memory() + 0x400), vectors);
}

}  // namespace
