// The song side row by row, against golden files: for each row, the position, pattern row, speed,
// tempo and frames, a checksum of the buffer mixed for it, and every channel's sequencer and mixer
// state (instrument, period, slide, sample, volume, 16.16 step and position, loop, routine).
// Two songs: the first positions of the intro's own mirkalon.dat, in stereo as the intro plays it
// on a card with a mixer, and a small module built here that uses every effect, in mono.
// The files are tests/player/golden/*.txt; after a change meant to alter what is played, remake them
// with
//   MIRKALON_UPDATE_GOLDEN=1 build/tests/player/player_tests --gtest_filter='VoiceStateGolden.*'
// (in your build folder), look at the difference, and commit it with the change.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "player/control.hpp"
#include "player/effects.hpp"
#include "player/player.hpp"
#include "soundcard/card_state.hpp"
#include "tests/support/fresh_machine.hpp"
#include "tests/support/golden_file.hpp"
#include "tests/support/module_builder.hpp"
#include "tests/support/programs.hpp"

namespace {

using testing_pc::ModuleBuilder;
using testing_pc::Sample;

std::string Format(const char* format, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

const char* SlideName(SlideKind kind) {
  switch (kind) {
    case SlideKind::up: return "up";
    case SlideKind::down: return "down";
    default: return "none";
  }
}

const char* RoutineName(MixRoutine routine) {
  if (routine == MixChannelLeft) return "left";
  if (routine == MixChannelRight) return "right";
  if (routine == MixChannelSilent) return "silent";
  return "other";
}

// The instrument whose sample data the voice reads, or 0.
int SampleNumber(const Voice& voice) {
  for (int n = 1; n <= InstrumentSlots; ++n)
    if (CurrentModule.instruments[n].length != 0 && CurrentModule.instruments[n].data == voice.sample) return n;
  return 0;
}

std::uint32_t Fnv1a(const std::uint8_t* bytes, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

// The state a row has once it is computed and its buffer mixed, as the scheduler takes them.
std::string RowText() {
  BufferMixer();
  const std::size_t bytes = std::size_t{SamplesPerBuffer} * (StereoEnabled ? 2 : 1);
  const pc::FarPtr mixed = BufferToggle ? MixBufferA : MixBufferB;
  std::string text = Format("%02u.%02u speed %u tempo %u frames %u mix %08x\n", SongPosition, SongRow, Speed, Tempo,
                            SamplesPerBuffer, Fnv1a(pc::HostPtr(mixed), bytes));
  for (int c = 1; c <= ChannelCount; ++c) {
    const ChannelState& s = Channels[c];
    const Voice& v = Voices[c];
    text += Format("  %d ins %2u per %4u slide %-4s %+6d smp %2d vol %2u step %08x pos %08x end %5u loop %5u+%5u %s\n",
                   c, s.instrument, s.period, SlideName(s.slideKind),
                   s.slideKind == SlideKind::up     ? s.slideUp
                   : s.slideKind == SlideKind::down ? s.slideDown
                                                    : 0,
                   SampleNumber(v), v.volume & 0xFF, v.step, v.position, v.sampleEnd & 0xFFFF, v.loopStart & 0xFFFF,
                   v.loopLength, RoutineName(v.mixRoutine));
  }
  return text;
}

// Starts `file` of the DOS directory as the intro's start-up does (row units 66, the 22 kHz
// preset) with no card to play it, then computes and mixes rows until the song passes
// `positions` positions or ends, or `maxRows` rows have been taken.
std::string PlayRows(const std::string& file, int positions, int maxRows) {
  CardAbsent = true;  // the voices and the mix do not depend on the card
  PlayerInit();
  SetRowUnits(66);
  ApplyRatePreset(RatePresetNumber);
  EXPECT_EQ(StartModule(file, NoOverride, NoOverride, static_cast<std::uint8_t>(RatePresetNumber)), StartOk);
  SetLoopSong(false);
  std::string text = Format("%s: %u channels, song length %u, %u Hz\n", CurrentModule.title.c_str(), ChannelCount,
                            SongLength, MixRate);
  for (int row = 0; row < maxRows && !SongEnded && SongPosition <= positions; ++row) {
    text += RowText();
    BufferToggle = !BufferToggle;
    AdvanceRow();
    UpdateChannels();
  }
  return text;
}

TEST(VoiceStateGolden, TheIntrosSongForItsFirstTwoPositions) {
  pc::MachineConfig config;
  config.dosDirectory = testing_pc::AssetsDir();
  config.card.model = pc::CardModel::none;
  testing_pc::FreshMachine m(config);
  StereoEnabled = true;
  const std::string text = PlayRows("mirkalon.dat", 2, 2 * RowsPerPattern);
  ASSERT_FALSE(HasFailure());
  EXPECT_MATCHES_GOLDEN(text, "tests/player/golden/intro_song_rows.txt");
}

// Every effect the player knows, with notes and instruments alone and together: slides up and
// down, sample offset, volume, note cut, speed and tempo, pattern break and position jump.
ModuleBuilder EffectsSong() {
  ModuleBuilder b;
  b.title("effects");
  b.instrument(1, Sample(testing_pc::Ramp(2000), 48, 1000, 1000));  // loops
  b.instrument(2, Sample(testing_pc::Ramp(1200), 64));              // plays once
  b.instrument(3, Sample(testing_pc::Ramp(600), 70, 100, 8));       // stored volume above 64, short loop
  b.cell(0, 1, 1, 428, 1).cell(0, 1, 2, 214, 2, 0xC, 20).cell(0, 1, 3, 856, 1, 0xF, 3);
  b.cell(0, 3, 1, 0, 0, 0x1, 4).cell(0, 3, 2, 0, 0, 0x2, 3);
  b.cell(0, 5, 1, 0, 0, 0x1, 0x10);
  b.cell(0, 7, 3, 320, 2, 0x9, 4);
  b.cell(0, 9, 4, 453, 3, 0xF, 0x96);
  b.cell(0, 11, 2, 0, 0, 0xE, 0xC0);
  b.cell(0, 13, 1, 285, 1);
  b.cell(0, 16, 4, 0, 0, 0xD, 0);
  b.cell(1, 1, 1, 113, 2).cell(1, 1, 2, 1712, 1);
  b.cell(1, 2, 3, 0, 1);
  b.cell(1, 4, 4, 0, 0, 0xF, 6);
  b.cell(1, 8, 1, 0, 0, 0xB, 2);
  b.order({0, 1, 0});
  return b;
}

TEST(VoiceStateGolden, ASongOfEveryEffect) {
  testing_pc::ScratchDirectory dir;
  pc::MachineConfig config;
  config.dosDirectory = dir.path();
  config.card.model = pc::CardModel::none;
  testing_pc::FreshMachine m(config);
  EffectsSong().writeTo(dir / "effects.mod");
  StereoEnabled = false;
  const std::string text = PlayRows("effects.mod", 3, 3 * RowsPerPattern);
  ASSERT_FALSE(HasFailure());
  EXPECT_MATCHES_GOLDEN(text, "tests/player/golden/effects_song_rows.txt");
}

}  // namespace
