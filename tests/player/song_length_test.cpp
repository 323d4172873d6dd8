// The length of one pass of a song, measured without mixing, against modules of known length.
#include "player/song_length.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "player/player_state.hpp"
#include "tests/player/player_fixture.hpp"

namespace testing_pc {
namespace {

// Each test builds a module in memory, loads it through the fixture and checks the rows and frames
// that MeasureSong reports against a count worked out by hand.
class SongLengthTest : public PlayerTest {};

// Frames of one row at `speed` and `tempo` on the 22222 Hz preset: Speed x 105 div 10 units of
// MixRate div (Tempo x 4) frames.
constexpr std::uint64_t RowFrames(int speed, int tempo) {
  // Both divisions drop their remainder before the product is taken, so frames don't scale evenly
  // with speed. Speed 6 at tempo 125 gives 63 x 44 = 2772, but speed 3 gives 31 x 44 = 1364, not
  // half of it. Tempo 100 gives 63 x 55 = 3465.
  return std::uint64_t(speed * 105 / 10) * (22222 / (tempo * 4));
}

struct LengthCase {
  const char* name;
  std::function<void(ModuleBuilder&)> build;
  std::uint32_t rows;
  std::uint64_t frames;
};

// The last case can't use RowFrames, which gives 0 at speed 0; a row then counts as 40 frames.
TEST_F(SongLengthTest, OnePassOfModulesOfKnownLength) {
  const LengthCase cases[] = {
      {"two positions",
       [](ModuleBuilder& b) {
         b.order({0, 1});
       },
       128, 128 * RowFrames(6, 125)},
      {"speed 3 from the first row", [](ModuleBuilder& b) { b.order({0}).cell(0, 1, 1, 0, 0, 0xF, 3); }, 64,
       64 * RowFrames(3, 125)},
      {"tempo 100 at row 33", [](ModuleBuilder& b) { b.order({0}).cell(0, 33, 2, 0, 0, 0xF, 100); }, 64,
       32 * RowFrames(6, 125) + 32 * RowFrames(6, 100)},
      {"break after row 16",
       [](ModuleBuilder& b) {
         // Rows count from 1 and the row holding the break is played in full, so the pass is 16 +
         // 64 = 80 rows.
         b.order({0, 1}).cell(0, 16, 1, 0, 0, 0xD, 0);
       },
       80, 80 * RowFrames(6, 125)},
      {"jump back to the first position at row 32 of the second",
       [](ModuleBuilder& b) {
         // The jump back closes the pass after 64 + 32 = 96 rows, so the third position isn't
         // counted.
         b.order({0, 1, 0}).cell(1, 32, 3, 0, 0, 0xB, 0);
       },
       96, 96 * RowFrames(6, 125)},
      {"jump forward past the song's end",
       [](ModuleBuilder& b) {
         b.order({0, 1}).cell(0, 8, 1, 0, 0, 0xB, 40);
       },
       8, 8 * RowFrames(6, 125)},
      {"speed 0 rows last the shortest block", [](ModuleBuilder& b) { b.order({0}).cell(0, 1, 1, 0, 0, 0xF, 0); }, 64,
       64 * 40},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder module;
    module.instrument(1, Sample(Ramp(64)));
    c.build(module);
    ASSERT_TRUE(Load(module));
    const SongSpan span = MeasureSong();
    EXPECT_EQ(span.rows, c.rows);
    EXPECT_EQ(span.frames, c.frames);
    ReleaseModule();
  }
}

TEST_F(SongLengthTest, LeavesThePlayerAsItFoundIt) {
  ModuleBuilder module;
  module.instrument(1, Sample(Ramp(64))).order({0, 1}).cell(0, 1, 1, 428, 1, 0xF, 4).cell(1, 10, 2, 0, 0, 0xB, 0);
  ASSERT_TRUE(Load(module));
  StartSongTiming();
  NextRow();  // row 1 computed, as a module's start leaves it
  NextRow();
  SetEndCallback(StopPlayback);
  const PlayerState before = PlayerImage;
  // The result covers the whole pass from its first row, although the player has already stepped
  // past it: 64 rows of the first position, then 10 up to the jump back.
  const SongSpan span = MeasureSong();
  EXPECT_EQ(span.rows, 64u + 10u);
  EXPECT_TRUE(PlayerImage == before);
}

// Each row of the pass is found where the pass reached it, a break's and a jump's rows included;
// rows the pass skips or would play again have no time.
TEST_F(SongLengthTest, TimesNameWhereEachRowOfThePassBegins) {
  ModuleBuilder module;
  module.instrument(1, Sample(Ramp(64))).order({0, 1}).cell(0, 4, 1, 0, 0, 0xD, 0).cell(1, 6, 1, 0, 0, 0xB, 0);
  ASSERT_TRUE(Load(module));
  SongTimes times;
  const SongSpan span = MeasureSong(&times);
  ASSERT_EQ(span.rows, 10u);
  const std::uint64_t row = span.frames / span.rows;  // one speed throughout
  struct Case {
    int position, row;
    std::optional<std::uint64_t> rowsBefore;
  };
  const Case cases[] = {{1, 1, 0}, {1, 4, 3}, {1, 5, std::nullopt}, {2, 1, 4},
                        {2, 6, 9}, {2, 7, std::nullopt}, {3, 1, std::nullopt}, {0, 1, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.row));
    const auto at = times.at(c.position, c.row);
    ASSERT_EQ(at.has_value(), c.rowsBefore.has_value());
    if (at) {
      EXPECT_EQ(*at, *c.rowsBefore * row);
    }
  }
  EXPECT_FALSE(times.at(1, 65).has_value());
  EXPECT_FALSE(times.at(-1, 1).has_value());
}

}  // namespace
}  // namespace testing_pc
