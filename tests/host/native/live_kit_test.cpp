// The parts of the live front ends that need no window and no sound device: the pacer's anchor,
// skew, stall rule and waiter, the frame mailbox's choice of frame, the command queue's order, and the
// present statistics.
#include <gtest/gtest.h>

#include <vector>

#include "host/native/pacer.hpp"
#include "host/window/command_queue.hpp"
#include "host/window/frame_mailbox.hpp"
#include "host/window/present_stats.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Pacer, EmulatedTimeMapsOntoTheWallClockFromOneAnchor) {
  host::Pacer pacer;
  const Clock::time_point wall0 = Clock::now();
  pacer.start(10 * pc::kSecond, wall0);
  EXPECT_EQ(pacer.wallFor(10 * pc::kSecond), wall0);
  EXPECT_EQ(pacer.wallFor(10 * pc::kSecond + 250 * pc::kMillisecond), wall0 + 250ms);
  // A skew of 1% from 11 s on: later time stretches by it, time before stays where it was.
  pacer.setSkew(0.01, 11 * pc::kSecond);
  EXPECT_EQ(pacer.wallFor(11 * pc::kSecond), wall0 + 1s);
  EXPECT_EQ(pacer.wallFor(12 * pc::kSecond), wall0 + 2010ms);
  EXPECT_DOUBLE_EQ(pacer.skew(), 0.01);
}

TEST(Pacer, SleepsOnlyWhenWellAheadAndForgivesALongStall) {
  host::Pacer pacer;
  const Clock::time_point wall0 = Clock::now();
  pacer.start(0, wall0);
  struct Case {
    pc::Tick emulated;
    Clock::duration wallSinceStart;
    Clock::duration delay;
  };
  constexpr auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(host::Pacer::kAhead);
  constexpr pc::Tick aheadTicks = ahead.count() * pc::kMillisecond;
  const Case cases[] = {
      {aheadTicks + 6 * pc::kMillisecond, 0ms, ahead + 6ms},  // well ahead: wait for the wall clock
      {aheadTicks, 0ms, 0ms},                                 // a few milliseconds ahead is allowed
      {0, 200ms, 0ms},                                        // behind by less than a stall: catch up, anchor kept
  };
  for (const Case& c : cases) EXPECT_EQ(pacer.delayFor(c.emulated, wall0 + c.wallSinceStart), c.delay);
  EXPECT_EQ(pacer.wallFor(pc::kSecond), wall0 + 1s);
  // Behind by a second: the host stalled, so the anchor moves and the program does not race.
  EXPECT_EQ(pacer.delayFor(0, wall0 + 1s), Clock::duration::zero());
  EXPECT_EQ(pacer.wallFor(0), wall0 + 1s);
  EXPECT_EQ(pacer.delayFor(aheadTicks + 6 * pc::kMillisecond, wall0 + 1s), ahead + 6ms);
}

TEST(Pacer, AWaiterIsHandedEveryWaitWithItsEndAndTheLeadItMayGive) {
  // The window's presents are done in the emulation's waits: the waiter hears of each one, also
  // those that need no sleep (so that presents come while the emulation catches up), and a lead
  // set with it is the one the pacer keeps.
  host::Pacer pacer;
  std::vector<Clock::time_point> untils;
  pacer.setWaiter([&](Clock::time_point until) { untils.push_back(until); }, 25ms);
  EXPECT_EQ(pacer.ahead(), 25ms);
  const Clock::time_point wall0 = Clock::now() + 1h;  // far ahead, so that nothing here is late
  pacer.start(0, wall0);
  EXPECT_EQ(pacer.delayFor(20 * pc::kMillisecond, wall0), Clock::duration::zero());  // within the lead
  pacer.waitFor(0);
  ASSERT_EQ(untils.size(), 1u);
  EXPECT_EQ(untils[0], wall0);  // well ahead: until the wall time the tick is due
  pacer.start(0, Clock::now() - 1s / 10);
  pacer.waitFor(0);  // behind: nothing to wait for, but the waiter still has its turn
  ASSERT_EQ(untils.size(), 2u);
  EXPECT_LE(untils[1], Clock::now());
}

host::Frame Numbered(std::int64_t n, Clock::time_point due) {
  host::Frame f;
  f.number = n;
  f.due = due;
  f.width = 320;
  f.height = 200;
  f.indexed = true;
  f.indices.assign(64000, static_cast<std::uint8_t>(n));
  return f;
}

TEST(FrameMailbox, GivesTheNewestFrameDueAndKeepsTheLastFour) {
  host::FrameMailbox box;
  const auto t0 = Clock::now();
  for (std::int64_t n = 0; n < 6; ++n) {
    host::Frame f = Numbered(n, t0 + n * 10ms);
    box.publish(f);
  }
  // Frames 0 and 1 gave their places to 4 and 5.
  EXPECT_EQ(box.nextDue(-1), t0 + 20ms);
  host::Frame out;
  EXPECT_FALSE(box.take(t0 + 19ms, -1, out));
  ASSERT_TRUE(box.take(t0 + 35ms, -1, out));
  EXPECT_EQ(out.number, 3);
  EXPECT_EQ(out.indices.front(), 3);
  // Taken frames and older ones are not given again.
  EXPECT_FALSE(box.take(t0 + 35ms, 3, out));
  ASSERT_TRUE(box.take(t0 + 1s, 3, out));
  EXPECT_EQ(out.number, 5);
  EXPECT_FALSE(box.nextDue(5));
}

TEST(CommandQueue, CommandsArriveOnceInOrder) {
  host::CommandQueue q;
  EXPECT_TRUE(q.take().empty());
  q.push({host::Command::key, {0x1E, 'a'}});
  q.push({host::Command::close});
  q.push({host::Command::note, {0, 0}, "a note"});
  const auto taken = q.take();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].kind, host::Command::key);
  EXPECT_EQ(taken[0].pcKey.ascii, 'a');
  EXPECT_EQ(taken[1].kind, host::Command::close);
  EXPECT_EQ(taken[2].text, "a note");
  EXPECT_TRUE(q.take().empty());
}

TEST(PresentStats, CountsStepsStaleFramesAndIntervals) {
  host::PresentStats s;
  const auto t0 = Clock::now();
  // Frame numbers per present: one on, two on, the same again, four on.
  const std::int64_t numbers[] = {0, 1, 3, 3, 7};
  for (int i = 0; i < 5; ++i) s.presented(t0 + i * 16ms, numbers[i], i == 4);
  EXPECT_EQ(s.presents, 5);
  EXPECT_EQ(s.newFrames, 4);
  EXPECT_EQ(s.steps, (std::array<std::int64_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(s.stale, 1);
  EXPECT_EQ(s.frameTimeLine().rfind("frame time 16.000 ms, spread 0.000 ms", 0), 0u) << s.frameTimeLine();
  EXPECT_TRUE(host::PresentStats{}.frameTimeLine().empty());
}

}  // namespace
