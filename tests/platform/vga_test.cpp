// The VGA's DAC and input status register.
#include <gtest/gtest.h>

#include "platform/ports.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using testing_pc::FreshMachine;

TEST(VgaDac, WriteAutoIncrementsAndReadsBackSixBits) {
  FreshMachine m;
  pc::outb(0x3C8, 254);
  // Each entry takes three writes, and only the low six bits survive, so 0xFF reads back as 0x3F
  // and 0x40 as 0.
  for (std::uint8_t v : {0x3F, 0xFF, 0x40, 1, 2, 3}) pc::outb(0x3C9, v);  // entries 254 and 255
  pc::outb(0x3C7, 254);
  std::vector<int> back;
  for (int i = 0; i < 6; ++i) back.push_back(pc::inb(0x3C9));
  EXPECT_EQ(back, (std::vector<int>{0x3F, 0x3F, 0x00, 1, 2, 3}));
  EXPECT_EQ(pc::inb(0x3C7), 3) << "DAC state after a read index";
}

TEST(VgaDac, WriteIndexWrapsAfterEntry255) {
  FreshMachine m;
  pc::outb(0x3C8, 255);
  for (int i = 0; i < 6; ++i) pc::outb(0x3C9, static_cast<std::uint8_t>(10 + i));
  // Writes 10 to 12 fill entry 255, so the fourth, 13, must land in the first component of entry
  // 0.
  EXPECT_EQ(m->vga().dac()[255 * 3], 10);
  EXPECT_EQ(m->vga().dac()[0], 13);
}

TEST(VgaStatus, RetraceFollowsThe70HzClock) {
  FreshMachine m;
  // Sample input status 1 every microsecond for a little over three frames.
  std::vector<pc::Tick> starts, ends;
  // Seeded from the current bit so that a retrace already under way is not recorded as a start.
  bool was = pc::inb(0x3DA) & 8;
  for (int i = 0; i < 45000; ++i) {
    const bool now = pc::inb(0x3DA) & 8;
    if (now && !was) starts.push_back(m->now());
    if (!now && was) ends.push_back(m->now());
    was = now;
  }
  ASSERT_GE(starts.size(), 3u);
  ASSERT_GE(ends.size(), 3u);
  // An edge seen 1 us late shifts a 14,268 us period's rate by about 0.005 Hz, within the
  // tolerance.
  const double period = static_cast<double>(starts[2] - starts[1]);
  EXPECT_NEAR(1e9 / period, 70.086, 0.01);
  // If sampling began inside a retrace, ends holds one extra leading entry, and the end matching
  // starts[1] is ends[2].
  const pc::Tick length = ends[1] > starts[1] ? ends[1] - starts[1] : ends[2] - starts[1];
  EXPECT_NEAR(static_cast<double>(length), 63556.0, 1500.0) << "two scan lines of 31.78 us";
}

}  // namespace
