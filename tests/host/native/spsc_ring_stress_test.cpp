// The audio ring under load from two threads: a producer and a consumer move a known sequence
// through rings of several sizes in chunks of varying length, and the consumer checks that every
// item arrives once, in order and whole. Each item carries a check word derived from its sequence
// number, so a slot read before its write was published shows up as a torn item. The same program
// runs under ThreadSanitizer, which then also checks the ring's memory ordering.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/native/spsc_ring.hpp"

namespace {

struct Item {
  std::uint32_t sequence = 0;
  std::uint32_t check = 0;
  std::uint64_t payload = 0;
};

constexpr std::uint32_t CheckOf(std::uint32_t n) { return n * 2654435761u ^ 0x5BD1E995u; }
constexpr std::uint64_t PayloadOf(std::uint32_t n) { return (std::uint64_t{n} << 32) | (~n & 0xFFFFFFFFu); }

// A small deterministic generator for chunk lengths, one per thread.
struct Lengths {
  std::uint32_t state;
  std::size_t most;
  std::size_t next() {
    state = state * 1664525u + 1013904223u;
    return 1 + (state >> 8) % most;
  }
};

struct Case {
  const char* name;
  std::size_t capacity;  // asked for; the ring rounds up to a power of two
  std::size_t mostPushed, mostPopped;
  std::uint32_t items;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case Cases[] = {
    {"one slot, one at a time", 1, 1, 1, 20000},
    {"small ring, chunks past its size", 5, 11, 3, 60000},
    {"audio-sized ring, small pops", 4096, 1024, 64, 200000},
    {"pops larger than pushes", 64, 7, 100, 100000},
    {"chunks of the ring's whole size", 256, 256, 256, 200000},
};

class SpscRingStress : public testing::TestWithParam<Case> {};

TEST_P(SpscRingStress, EveryItemArrivesOnceInOrderAndWhole) {
  const Case& c = GetParam();
  host::SpscRing<Item> ring(c.capacity);
  const std::size_t capacity = ring.capacity();
  ASSERT_GE(capacity, c.capacity);
  ASSERT_EQ(capacity & (capacity - 1), 0u);

  // A ring that lost an item would leave both threads waiting; the deadline ends the test instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::atomic<bool> gaveUp{false};
  const auto late = [&] {
    if (std::chrono::steady_clock::now() < deadline) return false;
    gaveUp = true;
    return true;
  };

  std::atomic<std::uint32_t> producerFaults{0};
  std::thread producer([&] {
    Lengths lengths{12345, c.mostPushed};
    std::vector<Item> chunk(c.mostPushed);
    std::uint32_t next = 0;
    while (next < c.items && !gaveUp) {
      const std::size_t n = std::min<std::size_t>(lengths.next(), c.items - next);
      for (std::size_t i = 0; i < n; ++i) {
        const auto s = static_cast<std::uint32_t>(next + i);
        chunk[i] = Item{s, CheckOf(s), PayloadOf(s)};
      }
      const std::size_t pushed = ring.push(chunk.data(), n);
      if (pushed > n || pushed > capacity) ++producerFaults;
      if (ring.size() > capacity) ++producerFaults;
      next += static_cast<std::uint32_t>(pushed);
      if (pushed == 0) {
        std::this_thread::yield();
        if (late()) break;
      }
    }
  });

  Lengths lengths{67890, c.mostPopped};
  std::vector<Item> chunk(c.mostPopped);
  std::uint32_t expected = 0, outOfOrder = 0, torn = 0, oversized = 0;
  while (expected < c.items) {
    const std::size_t want = lengths.next();
    const std::size_t got = ring.pop(chunk.data(), want);
    if (got > want || ring.size() > capacity) ++oversized;
    for (std::size_t i = 0; i < got; ++i) {
      const Item& item = chunk[i];
      if (item.sequence != expected) ++outOfOrder;
      if (item.check != CheckOf(item.sequence) || item.payload != PayloadOf(item.sequence)) ++torn;
      expected = item.sequence + 1;
    }
    if (got == 0) {
      std::this_thread::yield();
      if (late()) break;
    }
  }
  producer.join();

  EXPECT_FALSE(gaveUp) << "items stopped arriving after " << expected << " of " << c.items;
  EXPECT_EQ(expected, c.items);
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(oversized, 0u);
  EXPECT_EQ(producerFaults.load(), 0u);
  EXPECT_EQ(ring.size(), 0u);
  Item spare;
  EXPECT_EQ(ring.pop(&spare, 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rings, SpscRingStress, testing::ValuesIn(Cases), [](const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

}  // namespace
