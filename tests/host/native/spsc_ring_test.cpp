/*
 * Checks the ring's partial pushes and pops on one thread with hand-traced counts, then passes a
 * counted sequence between a producer and a consumer thread.
 */
#include "host/native/spsc_ring.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SpscRing, FullRingRefusesAndEmptyRingGivesWhatItHas) {
  host::SpscRing<int> ring(5);  // rounded up to 8
  EXPECT_EQ(ring.capacity(), 8u);
  const int in[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(ring.push(in, 6), 6u);
  int out[10] = {};
  EXPECT_EQ(ring.pop(out, 4), 4u);
  EXPECT_EQ(ring.push(in + 6, 4), 4u);  // wraps round the end
  EXPECT_EQ(ring.push(in, 10), 2u);     // only the room left
  EXPECT_EQ(ring.size(), 8u);
  EXPECT_EQ(ring.pop(out, 10), 8u);
  // 4 and 5 remain from the first push, 6 to 9 come from the second, and 0 and 1 are what fitted
  // of the third (8 - 6 = 2).
  const int expected[8] = {4, 5, 6, 7, 8, 9, 0, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(ring.pop(out, 1), 0u);
}

TEST(SpscRing, TwoThreadsPassEveryItemInOrder) {
  host::SpscRing<std::uint32_t> ring(64);
  constexpr std::uint32_t kItems = 200000;
  std::thread producer([&] {
    std::uint32_t next = 0;
    while (next < kItems) {
      std::uint32_t chunk[7];
      const std::uint32_t n = std::min<std::uint32_t>(7, kItems - next);
      for (std::uint32_t i = 0; i < n; ++i) chunk[i] = next + i;
      // Advances by the count accepted, so refused items are built and offered again next time
      // round.
      next += static_cast<std::uint32_t>(ring.push(chunk, n));
    }
  });
  std::uint32_t expected = 0, wrong = 0;
  while (expected < kItems) {
    std::uint32_t chunk[5];
    const std::size_t got = ring.pop(chunk, 5);
    // expected goes up once per item received, matching or not, so it also counts arrivals for the
    // loop's end.
    for (std::size_t i = 0; i < got; ++i) wrong += chunk[i] != expected++;
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(ring.size(), 0u);
}

}  // namespace
