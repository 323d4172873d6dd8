// The silent block clock: block ends fall on the first timer tick at or after the time the card
// would have needed, with no drift, and no card port is touched.
#include <gtest/gtest.h>

#include "player/mixer.hpp"
#include "player/player_state.hpp"
#include "player/sequencer.hpp"
#include "soundcard/dma_blocks.hpp"
#include "soundcard/silent_clock.hpp"
#include "tests/soundcard/card_test_fixture.hpp"

using namespace testing_card;

namespace {

constexpr std::int64_t kTickUnits = std::int64_t{1193180 / 50} * 1000000;  // 8253 clocks x 1 us

class SilentClockTest : public CardTest {
 protected:
  SilentClockTest() { Prepare(); }

  static void Prepare() {
    MixBufferA = pc::FarPtr{0x2000, 0};
    MixBufferB = pc::FarPtr{0x3000, 0};
    PlaybackHalted = false;
    SongEnded = true;  // the scheduler stays out of it
  }

  void start(std::uint8_t timeConstant, std::uint16_t frames) {
    TimeConstant = timeConstant;
    SamplesPerBuffer = frames;
    BufferToggle = true;
    PlayBlock(MixBufferA, frames);
  }
};

TEST_F(SilentClockTest, BlockEndsFallOnTheFirstTickAfterTheirTime) {
  struct Case {
    std::uint8_t timeConstant;
    std::uint16_t frames;
  };
  // Row lengths of the presets, and blocks shorter than a tick (several ends in one tick).
  const Case cases[] = {{211, 2772}, {211, 2904}, {131, 1008}, {156, 4000}, {211, 441}, {211, 40}, {255, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.timeConstant} << " " << c.frames);
    const testing_pc::FreshMachine machine(NoBuiltInCard());  // the clock from power-on
    Prepare();
    start(c.timeConstant, c.frames);
    const std::int64_t blockUnits = std::int64_t{c.frames} * (256 - c.timeConstant) * 1193182;
    for (int t = 1; t <= 3000; ++t) {  // a minute
      SilentTimerTick();
      ASSERT_EQ(SilentBlockEnds(), static_cast<std::uint32_t>(t * kTickUnits / blockUnits)) << "tick " << t;
    }
    EXPECT_EQ(SilentClockNanoseconds(), 3000 * kTickUnits * 1000 / 1193182);  // 59.998 s
  }
}

TEST_F(SilentClockTest, EachEndStartsTheNextBufferAndAsksForARow) {
  start(211, 2772);  // 124.74 ms: ends after ticks 7, 13, 19, 25 ...
  std::vector<int> ends;
  std::vector<bool> toggles;
  for (int t = 1; t <= 26; ++t) {
    MixRequest = false;
    SilentTimerTick();
    if (MixRequest) {
      ends.push_back(t);
      toggles.push_back(BufferToggle);
    }
  }
  EXPECT_EQ(ends, (std::vector<int>{7, 13, 19, 25}));
  EXPECT_EQ(toggles, (std::vector<bool>{false, true, false, true}));
}

TEST_F(SilentClockTest, NoCardPortIsTouched) {
  m.tracePorts();
  start(211, 2772);
  for (int t = 0; t < 100; ++t) SilentTimerTick();
  ASSERT_EQ(m.trace.size(), 100u);
  for (const auto& a : m.trace) EXPECT_EQ(a.port, 0x20) << std::hex << a.port;  // the tick's end of interrupt
  EXPECT_FALSE(m->soundBlaster()->transferActive()) << "the card fitted stays idle";
}

TEST_F(SilentClockTest, HaltedPlaybackLetsTheLastBlockEndAndStartsNothing) {
  start(211, 2772);
  PlaybackHalted = true;
  MixRequest = false;
  for (int t = 0; t < 200; ++t) SilentTimerTick();
  EXPECT_EQ(SilentBlockEnds(), 1u);
  EXPECT_FALSE(MixRequest);
  EXPECT_TRUE(BufferToggle);
}

TEST_F(SilentClockTest, TheTimerHandlerFollowsTheOutput) {
  CardDriver.cardOutput = true;
  EXPECT_EQ(PlaybackTimerHandler(), &TimerTick);
  CardDriver.cardOutput = false;
  EXPECT_EQ(PlaybackTimerHandler(), &SilentTimerTick);
}

}  // namespace
