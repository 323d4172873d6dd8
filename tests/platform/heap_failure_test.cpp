// The heap's record of the request it could not meet, and its answer to whether a larger heap,
// given the same requests and releases, would have met it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/heap_allocator.hpp"

namespace {

using pc::HeapAllocator;

// Replays lists of allocations and releases on heaps of different sizes and checks what the
// allocator remembers of the first request it refused. Replay() builds a heap that ends at this
// fixed address, so a larger heap starts lower: 64 KiB starts at 0x90000. The allocator is
// returned with the failure, so that a test can go on to ask wouldHold about a larger heap. The
// answers are then checked by replaying the steps for real.
constexpr std::uint32_t kEnd = 0xA0000;
constexpr std::uint32_t KiB = 1024;

// A program's use of the heap: positive sizes allocate, {release, n} gives back the n-th block.
struct Step {
  std::uint32_t bytes;
  bool withinPage = false;
  // Index into the list of steps, counted from 0 with releases included; -1 marks an allocation.
  int releases = -1;
};

struct Replayed {
  std::optional<HeapAllocator::Failure> failure;
  HeapAllocator heap;
};

Replayed Replay(std::uint32_t heapKiB, const std::vector<Step>& steps) {
  Replayed r;
  r.heap.reset(kEnd - heapKiB * KiB, kEnd);
  std::vector<std::uint32_t> placed;
  for (const Step& s : steps) {
    if (s.releases >= 0) {
      EXPECT_TRUE(r.heap.release(placed[static_cast<std::size_t>(s.releases)],
                                 steps[static_cast<std::size_t>(s.releases)].bytes));
      // A release fills a slot too, so that indexes into placed and steps stay the same.
      placed.push_back(0);
      continue;
    }
    const auto at = r.heap.allocate(s.bytes, s.withinPage);
    // Stops at the first refusal, as a program would, so the recorded failure is that one.
    if (!at) break;
    placed.push_back(*at);
  }
  r.failure = r.heap.lastFailure();
  return r;
}

TEST(HeapFailure, RecordsTheRequestAndTheHeapAsItWas) {
  const Replayed r = Replay(64, {{40000}, {10000}, {20000}});
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->bytes, 20000u);
  EXPECT_FALSE(r.failure->withinPage);
  // 65536 - 50000 leaves 15536 bytes in one piece, too few for 20000.
  EXPECT_EQ(r.failure->freeBytes, 64 * KiB - 40000 - 10000);
  EXPECT_EQ(r.failure->largestFree, 64 * KiB - 40000 - 10000);

  // 100 KiB has room for 70000 bytes, so the page rule alone refuses this block.
  const Replayed dma = Replay(100, {{70000, true}});
  ASSERT_TRUE(dma.failure) << "no block of more than 64 KiB stays within one page";
  EXPECT_TRUE(dma.failure->withinPage);
  EXPECT_EQ(dma.failure->freeBytes, 100 * KiB);

  HeapAllocator fresh;
  fresh.reset(kEnd - 64 * KiB, kEnd);
  ASSERT_TRUE(fresh.allocate(1000, false));
  EXPECT_FALSE(fresh.lastFailure());
  EXPECT_EQ(fresh.wouldHold(kEnd - 65 * KiB), true) << "nothing failed: any heap holds it";
}

TEST(HeapFailure, LargerHeapsReplayTheSameRequests) {
  struct Case {
    const char* what;
    std::uint32_t heapKiB;
    std::vector<Step> steps;
    std::uint32_t leastKiB;  // the smallest heap that holds every request; 0: none up to 544
  };
  // The sizes in the fourth case add up to 118 KiB, but the DMA block must start at 0x90000, and
  // the last 30000 bytes have to fit in the gap below it. That gap is 30416 bytes in a heap of 123
  // KiB and 29392 in one of 122.
  const std::vector<Case> cases = {
      {"one block too large by 10000 bytes", 64, {{64 * KiB + 10000}}, 74},
      {"two live blocks", 64, {{60000}, {60000}}, 118},
      {"a released block makes room", 64, {{60000}, {0, false, 0}, {60000}, {60000}}, 118},
      {"a DMA block placed past a page boundary", 100, {{30000}, {60000, true}, {30000}}, 123},
      {"a DMA block no heap can hold", 100, {{70000, true}}, 0},
      {"more than any heap", 64, {{600000}}, 0},
  };
  for (const Case& c : cases) {
    const Replayed r = Replay(c.heapKiB, c.steps);
    ASSERT_TRUE(r.failure) << c.what;
    std::uint32_t least = 0;
    for (std::uint32_t kiB = c.heapKiB + 1; kiB <= 544 && least == 0; ++kiB) {
      const auto holds = r.heap.wouldHold(kEnd - kiB * KiB);
      // Tests that there is an answer at all; the answer itself may be false.
      ASSERT_TRUE(holds) << c.what;
      if (*holds) least = kiB;
    }
    EXPECT_EQ(least, c.leastKiB) << c.what;
    if (least != 0) {
      // The replayed figure is right: that heap meets every request of the program.
      const Replayed larger = Replay(least, c.steps);
      EXPECT_FALSE(larger.failure) << c.what << " at " << least << " KiB";
      // One KiB less must fail, which proves the figure is the smallest.
      const Replayed smaller = Replay(least - 1, c.steps);
      EXPECT_TRUE(smaller.failure) << c.what << " at " << least - 1 << " KiB";
    }
  }
}

TEST(HeapFailure, ForgetsEverythingAtReset) {
  Replayed r = Replay(64, {{70000}});
  ASSERT_TRUE(r.failure);
  r.heap.reset(kEnd - 64 * KiB, kEnd);
  EXPECT_FALSE(r.heap.lastFailure());
  // 65 KiB could not hold 70000 bytes either, so true shows that the request is forgotten.
  EXPECT_EQ(r.heap.wouldHold(kEnd - 65 * KiB), true);
}

TEST(HeapFailure, TooLongAHistoryIsNotReplayed) {
  HeapAllocator heap;
  heap.reset(kEnd - 64 * KiB, kEnd);
  for (int i = 0; i < 40000; ++i) {
    const auto at = heap.allocate(16, false);
    ASSERT_TRUE(at);
    ASSERT_TRUE(heap.release(*at, 16));
  }
  ASSERT_FALSE(heap.allocate(70000, false));
  // A heap of 100 KiB would hold the 70000 bytes, yet after 80000 recorded steps the answer is
  // "unknown" and not true.
  EXPECT_EQ(heap.wouldHold(kEnd - 100 * KiB), std::nullopt);
}

}  // namespace
