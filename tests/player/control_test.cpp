// The control interface: presets, starting a module, the exit hook, and the whole output chain
// from StartPlayback on, with the emulated card and without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "player/control.hpp"
#include "player/player.hpp"
#include "soundcard/card_setup.hpp"
#include "soundcard/card_state.hpp"
#include "soundcard/dma_blocks.hpp"
#include "soundcard/dsp.hpp"
#include "soundcard/silent_clock.hpp"
#include "tests/support/fresh_machine.hpp"
#include "tests/support/module_builder.hpp"

namespace {

using testing_pc::FreshMachine;
using testing_pc::ModuleBuilder;
using testing_pc::ScratchDirectory;

pc::MachineConfig ConfigFor(const ScratchDirectory& dir, pc::CardModel model) {
  pc::MachineConfig config;
  config.dosDirectory = dir.path();
  config.card.model = model;
  return config;
}

// Instrument i (1..8) is a looping sample of one value, so each output byte tells which
// instrument, and so which row, a buffer holds.
std::uint8_t SampleValue(int instrument) { return static_cast<std::uint8_t>(instrument * 16); }

// The first byte of a mono buffer of one channel at volume 64 playing `instrument`.
std::uint8_t MonoByte(int instrument, std::uint8_t masterVolume = 64) {
  const std::uint16_t accumulator = 0x8080 + (SampleValue(instrument) ^ 0x80);
  return static_cast<std::uint8_t>((((accumulator >> 2) & 0xFF) * masterVolume) >> 6);
}

int InstrumentOfRow(int row) { return (row - 1) % 8 + 1; }

// Every row of pattern 0 starts instrument InstrumentOfRow(row) on channel 1; `positions`
// positions all play pattern 0, unless `breakEachRow`, when every position lasts one row.
ModuleBuilder RowModule(int positions = 1, bool breakEachRow = false) {
  ModuleBuilder b;
  for (int i = 1; i <= 8; ++i)
    b.instrument(i, testing_pc::Sample(testing_pc::Constant(2000, SampleValue(i)), 64, 0, 2000));
  for (int row = 1; row <= 64; ++row)
    b.cell(0, row, 1, 428, static_cast<std::uint8_t>(InstrumentOfRow(row)), breakEachRow ? 0xD : 0, 0);
  b.order(std::vector<std::uint8_t>(static_cast<std::size_t>(positions), 0));
  return b;
}

class ControlTest : public ::testing::Test {
 protected:
  explicit ControlTest(pc::CardModel model = pc::CardModel::none) : m(ConfigFor(dir, model)) {
    m->hooks.onAudio = [this](const std::uint8_t* samples, std::size_t bytes, int channels, int) {
      heard.insert(heard.end(), samples, samples + bytes);
      heardChannels = channels;
    };
    PlayerInit();
  }
  ~ControlTest() override {
    // What the program's end would do; the timer must not outlive the test's machine.
    PlayerExitHook();
  }

  void write(const ModuleBuilder& module, const std::string& name = "song.mod") { module.writeTo(dir / name); }

  // The start-up of the intro's sound, as its text-mode start-up and loader run it.
  std::int16_t startLikeTheIntro(const std::string& name = "song.mod") {
    SoundStartup();
    StereoEnabled = true;
    DspReset();
    SetRowUnits(66);
    ApplyRatePreset(22);
    return StartModule(name, NoOverride, NoOverride, 22);
  }

  ScratchDirectory dir;
  FreshMachine m;
  std::vector<std::uint8_t> heard;
  int heardChannels = 0;
};

TEST_F(ControlTest, PresetsSetTheRateValuesAndTheUnclampedBufferLength) {
  struct Case {
    std::uint16_t number;
    std::uint8_t timeConstant;
    std::uint16_t pitchShift, samplesPerUnit, mixRate;
  };
  const Case cases[] = {{8, 131, 1, 15, 8000},
                        {10, 156, 5, 19, 10000},
                        {13, 181, 10, 25, 13333},
                        {16, 196, 14, 32, 16666},
                        {22, 211, 19, 44, 22222}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    SetRowUnits(66);
    ApplyRatePreset(c.number);
    EXPECT_EQ(TimeConstant, c.timeConstant);
    EXPECT_EQ(TimeConstant, 256 - 1000000 / c.mixRate);
    EXPECT_EQ(PitchShift, c.pitchShift);
    EXPECT_EQ(SamplesPerUnit, c.samplesPerUnit);
    EXPECT_EQ(MixRate, c.mixRate);
    EXPECT_EQ(SamplesPerBuffer, 66 * c.samplesPerUnit);
  }
  SetRowUnits(66);
  ApplyRatePreset(22);
  EXPECT_EQ(SamplesPerBuffer, 2904);
  SetRowUnits(1000);
  ApplyRatePreset(22);
  EXPECT_EQ(SamplesPerBuffer, 44000);  // no clamping here
}

TEST_F(ControlTest, NumbersOutsideTheTableChangeNothing) {
  SetRowUnits(66);
  ApplyRatePreset(22);
  for (std::uint16_t n : {0, 12, 21, 23, 44, 9999}) {
    ApplyRatePreset(n);
    EXPECT_EQ(TimeConstant, 211);
    EXPECT_EQ(PitchShift, 19);
    EXPECT_EQ(SamplesPerUnit, 44);
    EXPECT_EQ(MixRate, 22222);
    EXPECT_EQ(SamplesPerBuffer, 2904);
  }
}

TEST_F(ControlTest, InitSetsTheDefaultsAndHooksTheExitChain) {
  EXPECT_EQ(pc::GetExitProc(), &PlayerExitHook);
  EXPECT_TRUE(LoopSong);
  EXPECT_EQ(SongRow, 0);
  EXPECT_EQ(SongPosition, 0);
  EXPECT_EQ(PitchShift, 5);
  EXPECT_EQ(SamplesPerUnit, 10);
  EXPECT_TRUE(BufferToggle);
  EXPECT_FALSE(ModuleHeld);
  EXPECT_FALSE(ModuleReleased);
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(Voices[c].mixRoutine, &MixChannelSilent);
  for (pc::FarPtr b : {MixBufferA, MixBufferB, AccumBufferLeft, AccumBufferRight}) EXPECT_FALSE(b.isNull());
}

TEST(ControlBuffers, MixBuffersNeverStraddleA64KiBBoundary) {
  // Whatever the heap's size, and so wherever its blocks fall.
  for (std::uint32_t kib = pc::MachineConfig::kMinHeapKiB; kib <= pc::MachineConfig::kMaxHeapKiB; kib += 4) {
    for (std::uint32_t before : {0u, 1000u, 20000u, 40000u, 60000u}) {
      FreshMachine m(testing_pc::Configured([&](auto& c) {
        c.heapKiB = kib;
        c.card.model = pc::CardModel::none;
      }));
      if (before != 0 && pc::MaxAvail() > before + 40000) pc::GetMem(before);
      PlayerInit();
      for (pc::FarPtr b : {MixBufferA, MixBufferB}) {
        const std::uint32_t first = b.linear(), last = first + MixBufferBytes - 1;
        EXPECT_EQ(first >> 16, last >> 16) << kib << " KiB, " << before << " bytes before: " << std::hex << first;
      }
      pc::SetExitProc(nullptr);
    }
  }
}

TEST_F(ControlTest, StartModuleWithAMissingFile) {
  const std::uint32_t free = pc::MemAvail();
  MasterVolume = 64;
  EXPECT_EQ(StartModule("missing.mod", NoOverride, NoOverride, 22), StartNoFile);
  EXPECT_EQ(MasterVolume, 63);
  EXPECT_EQ(ModuleFileName, "missing.mod");
  EXPECT_FALSE(ModuleHeld);
  EXPECT_EQ(pc::MemAvail(), free);
}

TEST_F(ControlTest, StartModulePreparesRowOne) {
  write(RowModule());
  EXPECT_EQ(startLikeTheIntro(), StartOk);
  EXPECT_TRUE(ModuleHeld);
  EXPECT_EQ(MasterVolume, 63);
  EXPECT_EQ(SongPosition, 1);
  EXPECT_EQ(SongRow, 1);
  EXPECT_TRUE(MixRequest);
  EXPECT_EQ(Speed, 6);
  EXPECT_EQ(Tempo, 125);
  EXPECT_EQ(RowUnits, 63);
  EXPECT_EQ(SamplesPerUnit, 44);
  EXPECT_EQ(SamplesPerBuffer, 2772);
  EXPECT_EQ(Voices[1].step, StepForPeriod(428));
  EXPECT_EQ(RowUnitsOverride, NoOverride);
  EXPECT_EQ(SamplesPerUnitOverride, NoOverride);
}

TEST_F(ControlTest, StartModuleAtEachRate) {
  write(RowModule());
  const std::pair<std::uint8_t, std::uint16_t> cases[] = {{8, 1008}, {10, 1260}, {13, 1638}, {16, 2079}, {22, 2772}};
  for (const auto& [preset, frames] : cases) {
    ASSERT_EQ(StartModule("song.mod", NoOverride, NoOverride, preset), StartOk);
    EXPECT_EQ(SamplesPerBuffer, frames) << int{preset};
  }
  // 8000 Hz: the preset's 15 samples per unit give way to 8000 div 500.
  EXPECT_EQ(StartModule("song.mod", 70, 12, 8), StartOk);
  EXPECT_EQ(SamplesPerUnit, 16);
  EXPECT_EQ(RowUnitsOverride, 70);
  EXPECT_EQ(SamplesPerUnitOverride, 12);
  EXPECT_EQ(RowUnits, 63);  // recorded, not used
}

TEST_F(ControlTest, ASecondModuleReplacesTheFirstWithoutLeaking) {
  write(RowModule());
  const std::uint32_t free = pc::MemAvail();
  ASSERT_EQ(StartModule("song.mod", NoOverride, NoOverride, 22), StartOk);
  const std::uint32_t loaded = pc::MemAvail();
  ASSERT_LT(loaded, free);
  StartPlayback();
  ASSERT_EQ(StartModule("song.mod", NoOverride, NoOverride, 22), StartOk);
  EXPECT_EQ(pc::MemAvail(), loaded);
  EXPECT_FALSE(TimerInstalled);
  ReleaseModule();
  EXPECT_EQ(pc::MemAvail(), free);
  ReleaseModule();  // nothing left to free twice
  EXPECT_EQ(pc::MemAvail(), free);
}

TEST_F(ControlTest, ShutdownStopsReleasesAndResets) {
  write(RowModule());
  const std::uint32_t free = pc::MemAvail();
  ASSERT_EQ(startLikeTheIntro(), StartOk);
  StartPlayback();
  EXPECT_TRUE(TimerInstalled);
  PlayerShutdown();
  EXPECT_FALSE(TimerInstalled);
  EXPECT_TRUE(PlaybackHalted);
  EXPECT_TRUE(ModuleReleased);
  EXPECT_EQ(pc::MemAvail(), free);
}

TEST_F(ControlTest, ExitHookStopsTheTimerBeforeTheSongIsFreed) {
  write(RowModule());
  const pc::InterruptVector biosTimer = m->vector(0x08);
  const std::uint32_t free = pc::MemAvail();
  const int code = m.run([&] {
    ASSERT_EQ(startLikeTheIntro(), StartOk);
    StartPlayback();
    pc::Delay(500);
    pc::RunError(203);  // an error stop while the music plays
  });
  EXPECT_EQ(code, 203);
  EXPECT_FALSE(TimerInstalled);
  EXPECT_EQ(m->vector(0x08), biosTimer);
  EXPECT_EQ(m->pit().divisor(), 65536u);
  EXPECT_TRUE(ModuleReleased);
  EXPECT_EQ(pc::MemAvail(), free);  // the song is gone; the player's own buffers stay
  const std::uint16_t row = SongRow;
  m->advanceTo(m->now() + 2 * pc::kSecond);
  EXPECT_EQ(SongRow, row);
}

// --- The output chain, without a card ---

TEST_F(ControlTest, WithoutACardTheStatusIsTrueAndTheSongKeepsItsPace) {
  write(RowModule());
  EXPECT_FALSE(SoundStartup());
  EXPECT_TRUE(CardAbsent);
  EXPECT_FALSE(CardDriver.cardOutput);
  StereoEnabled = true;
  m.tracePorts();
  DspReset();
  SetRowUnits(66);
  ApplyRatePreset(22);
  ASSERT_EQ(StartModule("song.mod", NoOverride, NoOverride, 22), StartOk);
  StartPlayback();
  const pc::Tick start = m->now();
  // 48 rows of 124.74 ms; a row's end is taken at the next 20 ms tick.
  while (SongRow <= 48) {
    m->advanceTo(m->now() + pc::kMillisecond);
    ASSERT_LT(m->now() - start, 10 * pc::kSecond);
  }
  EXPECT_EQ(SongRow, 49);
  EXPECT_EQ(SongPosition, 1);
  const double seconds = static_cast<double>(m->now() - start) / pc::kSecond;
  EXPECT_NEAR(seconds, 47 * 2772 / (1e6 / 45), 0.021);
  // Nothing but the timer and the 8259 was touched.
  for (const auto& a : m.trace)
    EXPECT_TRUE(a.port == 0x20 || a.port == 0x21 || a.port == 0x40 || a.port == 0x43) << std::hex << a.port;
  EXPECT_TRUE(heard.empty());
}

// Runs the chain and records, at each block start, the row its buffer holds and the buffer.
struct BlockLog {
  std::vector<int> rows;      // instrument id of the buffer started, as a row number mod 8
  std::vector<bool> bufferA;  // which buffer started
  std::vector<int> songRowMidBlock;
};

TEST_F(ControlTest, WithoutACardBlocksAlternateAndCarryOneRowEach) {
  write(RowModule());
  ASSERT_EQ(startLikeTheIntro(), StartOk);
  StartPlayback();
  ASSERT_FALSE(MixRequest);  // cleared when the timer starts
  std::vector<std::uint8_t> firstBytes = {pc::HostPtr(MixBufferA)[0]};
  std::vector<bool> startedA = {true};
  std::vector<int> rowsMidBlock;
  std::uint32_t ends = 0;
  pc::Tick lastEnd = m->now();
  while (firstBytes.size() < 20) {
    m->advanceTo(m->now() + pc::kMillisecond);
    if (SilentBlockEnds() != ends) {
      ends = SilentBlockEnds();
      const bool a = !BufferToggle;  // the toggle already names the next buffer to fill
      startedA.push_back(a);
      firstBytes.push_back(pc::HostPtr(a ? MixBufferA : MixBufferB)[0]);
      lastEnd = m->now();
    } else if (m->now() - lastEnd == 60 * pc::kMillisecond) {
      rowsMidBlock.push_back(SongRow);
    }
  }
  for (std::size_t k = 0; k < firstBytes.size(); ++k) {
    const int row = static_cast<int>(k) + 1;
    EXPECT_EQ(firstBytes[k], MonoByte(InstrumentOfRow(row))) << "block " << row;
    EXPECT_EQ(startedA[k], k % 2 == 0) << "block " << row;
  }
  // While block k plays, the player has already computed row k + 1.
  for (std::size_t k = 0; k < rowsMidBlock.size(); ++k) EXPECT_EQ(rowsMidBlock[k], static_cast<int>(k) + 2);
}

TEST_F(ControlTest, WithoutACardTheShowKeepsTheSongInItsFirstPositions) {
  write(RowModule(30, true));  // one row per position
  ASSERT_EQ(startLikeTheIntro(), StartOk);
  StartPlayback();
  std::vector<int> positions = {SongPosition};
  while (positions.size() < 60) {
    m->advanceTo(m->now() + pc::kMillisecond);
    if (SongPosition != positions.back() && SongPosition != 1) positions.push_back(SongPosition);
    if (SongPosition > 24) SongPosition = 1;  // the show's rule, once a frame
  }
  const auto at25 = std::find(positions.begin(), positions.end(), 25);
  ASSERT_NE(at25, positions.end());
  EXPECT_EQ(*(at25 + 1), 2);
  EXPECT_EQ(std::count(positions.begin(), positions.end(), 26), 0);
}

TEST_F(ControlTest, NoLoopEndsTheSongThroughTheEndCallback) {
  write(RowModule(1));
  ASSERT_EQ(startLikeTheIntro(), StartOk);
  SetLoopSong(false);
  StartPlayback();
  m->advanceTo(m->now() + 10 * pc::kSecond);
  EXPECT_TRUE(SongEnded);
  EXPECT_TRUE(PlaybackHalted);
  EXPECT_FALSE(TimerInstalled);
  EXPECT_EQ(SongPosition, 2);
}

// --- The output chain through the emulated card ---

class CardChainTest : public ::testing::TestWithParam<pc::CardModel> {
 protected:
  CardChainTest() : m(ConfigFor(dir, GetParam())) {
    m->hooks.onAudio = [this](const std::uint8_t* samples, std::size_t bytes, int, int) {
      // The row computed while the middle of each music block is being taken.
      if (musicStart && heard.size() + bytes > *musicStart) {
        const std::size_t mid = heard.size() + bytes / 2 - *musicStart;
        const int block = static_cast<int>(mid / blockBytes) + 1;
        if (mid % blockBytes >= blockBytes / 4 && mid % blockBytes < 3 * blockBytes / 4)
          rowWhileHeard.emplace(block, SongRow);
      }
      heard.insert(heard.end(), samples, samples + bytes);
    };
    PlayerInit();
  }
  ~CardChainTest() override { PlayerExitHook(); }

  ScratchDirectory dir;
  FreshMachine m;
  std::vector<std::uint8_t> heard;
  std::optional<std::size_t> musicStart;
  std::size_t blockBytes = 2 * 2772;
  std::map<int, int> rowWhileHeard;
};

TEST_P(CardChainTest, OneRowPerBlockFromRowOneOnAlternatingBuffers) {
  RowModule().writeTo(dir / "song.mod");
  ASSERT_TRUE(SoundStartup());
  StereoEnabled = true;
  DspReset();
  SetRowUnits(66);
  ApplyRatePreset(22);
  ASSERT_EQ(StartModule("song.mod", NoOverride, NoOverride, 22), StartOk);
  m.tracePorts();
  musicStart = heard.size();
  StartPlayback();
  m->advanceTo(m->now() + 3 * pc::kSecond);  // 24 rows
  ASSERT_GE(heard.size(), *musicStart + 20 * blockBytes);

  for (int k = 1; k <= 20; ++k) {
    SCOPED_TRACE(k);
    const std::size_t first = *musicStart + static_cast<std::size_t>(k - 1) * blockBytes;
    const std::vector<std::uint8_t> block(heard.begin() + static_cast<long>(first),
                                          heard.begin() + static_cast<long>(first + blockBytes));
    // Channel 1 is on the left: every left byte shows the row's instrument, the right is silent.
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < blockBytes / 2; ++i)
      expected.insert(expected.end(), {MonoByte(InstrumentOfRow(k)), 0x20});
    ASSERT_EQ(block, expected);
    // While a row is heard the player has already computed the next.
    ASSERT_TRUE(rowWhileHeard.count(k));
    EXPECT_EQ(rowWhileHeard[k], k + 1);
  }
  // Each block programs the channel for the other buffer.
  std::vector<std::uint32_t> addresses;
  std::uint32_t low = 0;
  int byte = 0;
  for (const auto& a : m.trace) {
    if (!a.write) continue;
    if (a.port == 0x02) {
      low = byte == 0 ? a.value : low | (a.value << 8);
      byte ^= 1;
    } else if (a.port == 0x83) {
      addresses.push_back(low | (std::uint32_t{a.value} << 16));
    }
  }
  ASSERT_GE(addresses.size(), 20u);
  for (std::size_t k = 0; k < addresses.size(); ++k)
    EXPECT_EQ(addresses[k], (k % 2 == 0 ? MixBufferA : MixBufferB).linear()) << k;
}

TEST_P(CardChainTest, TheTitleMarkAndTheShowsPositionRule) {
  RowModule(30, true).writeTo(dir / "song.mod");  // one row per position
  ASSERT_TRUE(SoundStartup());
  StereoEnabled = true;
  SetRowUnits(66);
  ApplyRatePreset(22);
  ASSERT_EQ(StartModule("song.mod", NoOverride, NoOverride, 22), StartOk);
  StartPlayback();
  std::vector<int> positions = {SongPosition};
  while (positions.size() < 60) {
    m->advanceTo(m->now() + pc::kMillisecond);
    if (SongPosition != positions.back() && SongPosition != 1) positions.push_back(SongPosition);
    if (SongPosition > 24) SongPosition = 1;
  }
  const auto at25 = std::find(positions.begin(), positions.end(), 25);
  ASSERT_NE(at25, positions.end());
  EXPECT_EQ(*(at25 + 1), 2);
  EXPECT_EQ(std::count(positions.begin(), positions.end(), 26), 0);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardChainTest,
                         ::testing::Values(pc::CardModel::sb, pc::CardModel::pro, pc::CardModel::sb16),
                         [](const auto& info) {
                           switch (info.param) {
                             case pc::CardModel::sb: return std::string("Plain");
                             case pc::CardModel::pro: return std::string("Pro");
                             default: return std::string("Sixteen");
                           }
                         });

}  // namespace
