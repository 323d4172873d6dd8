// Periods, steps and the effect commands, one row at a time.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/player/player_fixture.hpp"

namespace {

using testing_pc::Constant;
using testing_pc::ModuleBuilder;
using testing_pc::PlayerTest;
using testing_pc::Ramp;
using testing_pc::Sample;

// Checks how a row's cell turns into playback state. A period becomes a table index, the index and
// PitchShift select a 16.16 step, and the effect command then changes the step, position, volume
// or place in the song. The PitchTables tests call the lookups directly and set PitchShift
// themselves. The Effects tests build a small module, load it, call NextRow once per row and read
// the shared Voices, Channels and song variables. Because that state is global, the tests that
// loop over separate modules create a fresh machine and call StartUp before each Load.
class Effects : public PlayerTest {};

TEST(PitchTables, PeriodTableFallsStrictlyFrom1712To30) {
  EXPECT_EQ(PeriodTable[1], 1712);
  EXPECT_EQ(PeriodTable[9], 1078);
  // The table steps from 1078 straight to 961, about two semitones, so periods between them have
  // no entry of their own. That is why 1017 and 1078 share index 10 and step 10321 in the tests
  // below.
  EXPECT_EQ(PeriodTable[10], 961);
  EXPECT_EQ(PeriodTable[70], 30);
  for (int i = 2; i <= PeriodCount; ++i) EXPECT_LT(PeriodTable[i], PeriodTable[i - 1]) << i;
}

TEST(PitchTables, StepTableFollowsTheSemitoneCurve) {
  EXPECT_EQ(StepTable[12], 16384u);
  // From entry 24 up, the octave entries sit one below the power of two: entry 24 is 2^15 - 1 =
  // 32767, while entry 12 is exactly 16384.
  for (int k : {24, 36, 48, 60, 72, 84, 96}) EXPECT_EQ(StepTable[k], (1u << (14 + (k - 12) / 12)) - 1) << k;
  for (int k = 1; k <= StepCount; ++k) {
    const double ideal = 16384.0 * std::pow(2.0, (k - 12) / 12.0);
    EXPECT_NEAR(StepTable[k] / ideal, 1.0, 0.001) << k;
  }
  EXPECT_EQ(StepTable[99], 2493948u);
}

TEST(PitchTables, NoteIndexOf) {
  struct Case {
    std::uint16_t period;
    int index;
  };
  // The result is the first index whose table period is smaller than the given one, so an exact
  // match lands one further on: 1712 equals entry 1 and gives 2, while 1713 gives 1. Periods of 30
  // or less have no smaller entry and give -1.
  for (const Case c :
       {Case{1713, 1}, Case{1712, 2}, Case{4095, 1}, Case{856, 13}, Case{857, 12}, Case{1078, 10}, Case{1017, 10},
        Case{962, 10}, Case{961, 11}, Case{31, 70}, Case{30, -1}, Case{1, -1}, Case{0, -1}})
    EXPECT_EQ(NoteIndexOf(c.period), c.index) << c.period;
}

TEST(PitchTables, StepForPeriod) {
  struct Case {
    std::uint16_t period, pitchShift;
    std::uint32_t step;
  };
  // The step is the table entry at index + 13 - PitchShift. Period 856 has index 13, so shift 19
  // reads entry 7 (12274) and shift 5 reads entry 21 (27554). A period without an index gives step
  // 0.
  for (const Case c : {Case{856, 19, 12274}, Case{856, 5, 27554}, Case{856, 1, 34716}, Case{1078, 19, 10321},
                       Case{1017, 19, 10321}, Case{31, 1, StepTable[82]}, Case{30, 5, 0}, Case{0, 19, 0}}) {
    PitchShift = c.pitchShift;
    EXPECT_EQ(StepForPeriod(c.period), c.step) << c.period << " at " << c.pitchShift;
  }
}

// Indexes the table does not reach are reached by whole octaves.
TEST(PitchTables, StepsBeyondTheTableMoveByOctaves) {
  struct Case {
    int k;
    std::uint32_t step;
  };
  // Below entry 1 the step is halved per octave and above entry 99 it is doubled: 100 is entry 88
  // doubled, 112 the same entry times four. Far out, it ends at 0 or at the largest 32-bit value
  // instead of wrapping.
  for (const Case c : {Case{1, 8679}, Case{0, 8192}, Case{-5, 12274 / 2}, Case{-11, 8679 / 2}, Case{-12, 4096},
                       Case{100, 2 * 1321123u}, Case{111, 2 * 2493948u}, Case{112, 4 * 1321123u}, Case{-1000, 0},
                       Case{1000, 0xFFFFFFFFu}})
    EXPECT_EQ(StepAt(c.k), c.step) << c.k;
  PitchShift = 19;
  EXPECT_EQ(StepForPeriod(1712 + 1), 12274u / 2) << "index 1 + 13 - 19 = -5";
  PitchShift = 200;
  EXPECT_EQ(StepForPeriod(856), StepAt(13 + 13 - 200));
}

// --- slides ---

struct SlideCase {
  const char* what;
  std::uint8_t command, x, speed;
  std::uint16_t earlierPeriod;  // the note of the row before
  std::uint16_t rowPeriod;      // a note in the slide's own row, 0 for none
  // Signed change that the row adds to the step; downward slides are negative.
  std::int32_t amount;
  std::uint32_t stepAfter;
};

TEST_F(Effects, SlideAmountsAndTheStepAfterTheRow) {
  // The amount is the difference of two table steps divided by the speed and rounded. Up 1 from
  // 856 at shift 19 gives 13777 - 13004 = 773, and 773 / 6 rounds to 129; speed 0 divides by one.
  // The amount comes from the period of the row before, so with a new note 428 the same 129 is
  // added to that note's step, 24548.
  const SlideCase cases[] = {
      {"up 1", 0x1, 1, 6, 856, 0, 129, 12274 + 129},
      {"up 1 with a note", 0x1, 1, 6, 856, 856, 129, 12274 + 129},
      {"down 1", 0x2, 1, 6, 856, 0, -122, 12274 - 122},
      {"up 1 from another note", 0x1, 1, 6, 856, 428, 129, 24548 + 129},
      {"up 3 at speed 3", 0x1, 3, 3, 856, 0, (15464 - 13004) / 3, 12274 + 820},
      {"up 0", 0x1, 0, 6, 856, 0, 0, 12274},
      // Past the ends of the table the slide stops at its last entry.
      {"up past index 70", 0x1, 200, 6, 856, 0, -2167, 12274 - 2167},
      {"down past index 1", 0x2, 200, 6, 856, 0, -1084, 12274 - 1084},  // b = StepAt(-4) = 6502
      {"at speed 0", 0x1, 1, 0, 856, 0, 773, 12274 + 773},
  };
  for (const SlideCase& c : cases) {
    SCOPED_TRACE(c.what);
    const testing_pc::FreshMachine machine(ConfigFor(dir));  // each case from power-on
    StartUp();
    ModuleBuilder b;
    b.instrument(1, Sample(Ramp(200))).cell(0, 1, 1, c.earlierPeriod, 1);
    b.cell(0, 2, 1, c.rowPeriod, c.rowPeriod ? 1 : 0, c.command, c.x);
    ASSERT_TRUE(Load(b));
    NextRow();
    ASSERT_EQ(Voices[1].step, 12274u);
    // Changed between the two rows, because the slide's row divides by the speed in force when it
    // is computed.
    Speed = c.speed;
    NextRow();
    const ChannelState& ch = Channels[1];
    EXPECT_EQ(ch.slideKind, c.command == 0x1 ? SlideKind::up : SlideKind::down);
    EXPECT_EQ(c.command == 1 ? ch.slideUp : ch.slideDown, c.amount);
    EXPECT_EQ(Voices[1].step, c.stepAfter);
  }
}

TEST_F(Effects, SlideRepeatsPerRowAndStopsWithoutTheCommand) {
  ModuleBuilder b;
  b.instrument(1, Sample(Ramp(200))).cell(0, 1, 1, 856, 1);
  for (int row = 2; row <= 4; ++row) b.cell(0, row, 1, 0, 0, 0x1, 1);
  ASSERT_TRUE(Load(b));
  NextRow();
  std::vector<std::uint32_t> steps;
  for (int row = 2; row <= 6; ++row) {
    NextRow();
    steps.push_back(Voices[1].step);
  }
  // The amount stays 129 on each sliding row, since it derives from the note's period 856 and not
  // from the step already reached. Rows 5 and 6 carry no command and hold the last step.
  EXPECT_EQ(steps, (std::vector<std::uint32_t>{12403, 12532, 12661, 12661, 12661}));
  EXPECT_EQ(Channels[1].slideKind, SlideKind::none);
}

TEST_F(Effects, SlideWithoutANoteHasNothingToSlideFrom) {
  // Period 0 means no note at all; 30 and 20 are notes too small to have a table index, so their
  // step is 0.
  for (std::uint16_t earlier : {0, 30, 20}) {
    const testing_pc::FreshMachine machine(ConfigFor(dir));  // each case from power-on
    StartUp();
    ModuleBuilder b;
    b.instrument(1, Sample(Ramp(200)));
    if (earlier) {
      b.cell(0, 1, 1, earlier, 1);
    }
    b.cell(0, 2, 1, 0, 0, 0x1, 5).cell(0, 3, 1, 0, 0, 0x2, 5);
    ASSERT_TRUE(Load(b));
    // The comma operator plays row 1 first and then reads the step it left.
    const std::uint32_t before = (NextRow(), Voices[1].step);
    NextRow();
    EXPECT_EQ(Channels[1].slideUp, 0) << earlier;
    NextRow();
    EXPECT_EQ(Channels[1].slideDown, 0) << earlier;
    EXPECT_EQ(Voices[1].step, before);
  }
}

// --- the other commands ---

TEST_F(Effects, NoteWithoutInstrumentChangesNothing) {
  ModuleBuilder b;
  b.instrument(1, Sample(Ramp(200))).cell(0, 1, 1, 856, 1).cell(0, 2, 1, 428, 0);
  ASSERT_TRUE(Load(b));
  NextRow();
  // Moved off zero so that a restart of the sample would show.
  Voices[1].position = 0x50000;
  NextRow();
  EXPECT_EQ(Voices[1].step, 12274u);
  EXPECT_EQ(Voices[1].position, 0x50000u);
  EXPECT_EQ(Channels[1].period, 856);
}

TEST_F(Effects, InstrumentWithoutNoteRestartsWithStepZero) {
  ModuleBuilder b;
  b.instrument(1, Sample(Ramp(200), 40)).cell(0, 1, 1, 856, 1).cell(0, 2, 1, 0, 1);
  ASSERT_TRUE(Load(b));
  NextRow();
  // Position and volume are disturbed first, so the checks prove that the instrument number alone
  // restores them. The step becomes 0 because the row's period is 0.
  Voices[1].position = 0x50000;
  Voices[1].volume = 3;
  NextRow();
  EXPECT_EQ(Voices[1].step, 0u);
  EXPECT_EQ(Voices[1].position, 0u);
  EXPECT_EQ(Voices[1].volume, 40u);
}

TEST_F(Effects, LoopValuesComeFromTheCurrentInstrumentEveryRow) {
  ModuleBuilder b;
  b.instrument(1, Sample(Ramp(200), 64, 20, 100)).cell(0, 1, 1, 856, 1);
  ASSERT_TRUE(Load(b));
  NextRow();
  EXPECT_EQ(Voices[1].loopStart, 20u);
  EXPECT_EQ(Voices[1].loopLength, 100u);
  // Overwritten to show that a row with an empty cell still reloads the loop values.
  Voices[1].loopStart = 0;
  NextRow();
  EXPECT_EQ(Voices[1].loopStart, 20u);
  EXPECT_EQ(Voices[2].loopLength, 0u) << "instrument 0 gives 0";
}

TEST_F(Effects, SampleOffsetStartsPlaybackAtXTimes256) {
  ModuleBuilder b;
  b.instrument(1, Sample(Ramp(2000))).cell(0, 1, 1, 428, 1, 0x9, 4);
  ASSERT_TRUE(Load(b));
  NextRow();
  EXPECT_EQ(Voices[1].position, 1024u << 16);
  // A step of exactly one byte per frame makes frames 0 and 1 read bytes 1024 and 1025.
  Voices[1].step = 0x10000;
  SamplesPerBuffer = 40;
  FillMixBufferMono();
  // Ramp byte 1024 is 0x00: 128 per frame at volume 64; then 0x01: 129.
  EXPECT_EQ(Accumulator(AccumBufferLeft, 0), 0x8080 + 128);
  EXPECT_EQ(Accumulator(AccumBufferLeft, 1), 0x8080 + 129);
}

TEST_F(Effects, SampleOffsetPastTheEndEndsTheVoice) {
  ModuleBuilder b;
  b.instrument(1, Sample(Ramp(300))).cell(0, 1, 1, 428, 1, 0x9, 0xFF);
  ASSERT_TRUE(Load(b));
  NextRow();
  // The offset, 255 * 256 = 65280, lies far past the 300 bytes. The end test comes before the
  // first read, so frame 0 keeps the resting level 0x8080.
  FillMixBufferMono();
  EXPECT_EQ(Voices[1].mixRoutine, &MixChannelSilent);
  EXPECT_EQ(Accumulator(AccumBufferLeft, 0), 0x8080);
}

TEST_F(Effects, VolumeAndNoteCut) {
  struct Case {
    std::uint8_t command, x;
    std::uint32_t volume;
  };
  // Command 0xC takes x unclamped, and 0xE cuts the note when the high digit of x is 0xC, whatever
  // the low digit. The remaining cases must leave the sample's own volume of 50.
  for (const Case c : {Case{0xC, 0, 0}, Case{0xC, 33, 33}, Case{0xC, 255, 255}, Case{0xE, 0xC5, 0}, Case{0xE, 0xC0, 0},
                       Case{0xE, 0x15, 50}, Case{0xE, 0xB1, 50}, Case{0x3, 0x10, 50}, Case{0xA, 0x0F, 50}}) {
    const testing_pc::FreshMachine machine(ConfigFor(dir));  // each case from power-on
    StartUp();
    ModuleBuilder b;
    b.instrument(1, Sample(Ramp(200), 50)).cell(0, 1, 1, 428, 1, c.command, c.x);
    ASSERT_TRUE(Load(b));
    NextRow();
    EXPECT_EQ(Voices[1].volume, c.volume) << int{c.command} << "/" << int{c.x};
  }
}

TEST_F(Effects, PositionJumpAndPatternBreak) {
  struct Case {
    const char* what;
    std::uint8_t command, x;
    std::uint16_t nextPosition;
  };
  for (const Case c : {Case{"B00", 0xB, 0, 1}, Case{"B02", 0xB, 2, 3}, Case{"B09 past the end", 0xB, 9, 1},
                       Case{"D00", 0xD, 0, 3}, Case{"D37 ignores x", 0xD, 0x37, 3}}) {
    SCOPED_TRACE(c.what);
    const testing_pc::FreshMachine machine(ConfigFor(dir));  // each case from power-on
    StartUp();
    ModuleBuilder b;
    b.order({0, 1, 2, 3}).patternCount(4).cell(1, 5, 2, 0, 0, c.command, c.x);
    for (int p = 0; p < 4; ++p) b.cell(p, 1, 1, static_cast<std::uint16_t>(200 + p), 1);
    ASSERT_TRUE(Load(b));
    // 64 rows finish position 1, and five more reach the command in row 5 of pattern 1. The
    // command moves SongRow to 64, so the following row change leaves the position. A jump's x
    // counts from 0 while SongPosition counts from 1, so x = 2 leads to position 3.
    for (int i = 0; i < 64 + 5; ++i) NextRow();
    ASSERT_EQ(SongRow, 64);
    NextRow();
    EXPECT_EQ(SongRow, 1);
    EXPECT_EQ(SongPosition, c.nextPosition);
    // Pattern p starts with period 200 + p, so the period proves which pattern was really read.
    EXPECT_EQ(Channels[1].period, 200 + OrderList[SongPosition]);
  }
}

}  // namespace
