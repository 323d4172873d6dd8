// The clock's event queue: the order of events, and handles that stay tied to their own event
// when the queue reuses its room for later ones.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.hpp"

namespace {

TEST(EventQueue, RunsByTimeThenInTheOrderScheduled) {
  pc::EventQueue q;
  std::string order;
  q.schedule(20, [&] { order += 'c'; });
  q.schedule(10, [&] { order += 'a'; });
  q.schedule(10, [&] { order += 'b'; });
  const auto cancelled = q.schedule(15, [&] { order += 'x'; });
  q.cancel(cancelled);
  EXPECT_EQ(q.next(), 10);
  while (q.runOne(100)) {
  }
  EXPECT_EQ(order, "abc");
  EXPECT_FALSE(q.runOne(1000));
}

TEST(EventQueue, AnOldHandleNeverNamesALaterEvent) {
  pc::EventQueue q;
  std::string order;
  const auto ran = q.schedule(1, [&] { order += 'r'; });
  const auto cancelled = q.schedule(2, [&] { order += 'x'; });
  ASSERT_TRUE(q.runOne(1));
  q.cancel(cancelled);
  // Both of their places are free again; the later events take them.
  const auto later1 = q.schedule(3, [&] { order += '1'; });
  const auto later2 = q.schedule(4, [&] { order += '2'; });
  EXPECT_NE(later1, ran);
  EXPECT_NE(later2, cancelled);
  q.cancel(ran);
  q.cancel(cancelled);
  q.cancel(cancelled);
  // An event that cancels itself while it runs, and one scheduled from inside another.
  pc::EventQueue::Handle self = 0;
  self = q.schedule(5, [&] {
    q.cancel(self);
    order += 's';
    q.schedule(6, [&] { order += 'n'; });
  });
  while (q.runOne(100)) {
  }
  EXPECT_EQ(order, "r12sn");
}

TEST(EventQueue, ClearForgetsEveryEventAndItsHandle) {
  pc::EventQueue q;
  int runs = 0;
  const auto before = q.schedule(1, [&] { ++runs; });
  q.clear();
  EXPECT_EQ(q.next(), INT64_MAX);
  const auto after = q.schedule(2, [&] { ++runs; });
  q.cancel(before);  // names nothing now
  EXPECT_NE(before, after);
  EXPECT_TRUE(q.runOne(2));
  EXPECT_EQ(runs, 1);
}

}  // namespace
