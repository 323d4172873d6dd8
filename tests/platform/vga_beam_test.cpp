// Input status 1 (0x3DA) against the beam's position computed from scratch at each read, for
// reads that follow each other by a tick, by lines and by seconds, and that go back in time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/clock.hpp"
#include "platform/vga.hpp"

namespace {

// The status byte from the time alone: the retrace bit in lines 412 and 413 of 449, and
// "display disabled" in the vertical blank and after 640 of a line's 800 dots.
std::uint8_t Expected(const pc::Vga::Timing& timing, pc::Tick t) {
  const std::int64_t n = timing.frameNumNs;
  const __int128 scaled = static_cast<__int128>(t) * timing.frameDen * 449;
  const auto line = static_cast<std::int64_t>(scaled / n % 449);
  const auto into = static_cast<std::int64_t>(scaled % n);
  std::uint8_t v = 0;
  if (line >= 412 && line < 414) v |= 0x08;
  if (line >= pc::Vga::kDisplayLines || static_cast<__int128>(into) * 800 >= static_cast<__int128>(n) * 640) v |= 0x01;
  return v;
}

struct Case {
  const char* name;
  pc::Vga::Timing timing;
};

TEST(VgaBeam, StatusReadsMatchThePositionComputedFromScratch) {
  const Case cases[] = {
      {"the VGA's 70.086 Hz", {}},
      {"a 60 Hz display", {1'000'000'000'000LL, 60'000}},
      {"a 59.94 Hz display", {1'000'000'000'000LL, 59'940}},
  };
  std::vector<std::uint8_t> memory(1 << 20);
  for (const Case& c : cases) {
    pc::EventQueue events;
    pc::Tick now = 0;
    pc::Vga vga({&events, [&] { return now; }, memory.data(), nullptr, c.timing});
    vga.reset();
    // Ticks one by one over a few line ends and the horizontal blanks, then steps of growing
    // size (within the next lines, past them, whole frames and seconds), then back in time.
    std::vector<pc::Tick> times;
    for (pc::Tick t = 0; t < 100'000; ++t) times.push_back(t);
    for (pc::Tick step : {1'000LL, 31'777LL, 31'778LL, 2'000'000LL, 14'268'000LL, 1'000'000'007LL})
      for (int i = 0; i < 300; ++i) times.push_back(times.back() + step);
    for (pc::Tick t : {5'000'000'000LL, 12'345LL, 31'778LL * 412, 31'778LL * 412 - 1, 0LL}) times.push_back(t);
    for (pc::Tick t = 31'778LL * 449 * 1000 - 50'000; t < 31'778LL * 449 * 1000 + 50'000; t += 7) times.push_back(t);
    int wrong = 0;
    for (pc::Tick t : times) {
      now = t;
      if (vga.readPort(0x3DA) != Expected(c.timing, t) && ++wrong <= 3)
        ADD_FAILURE() << c.name << ": status at " << t << " ns";
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

}  // namespace

// What steadyUntil promises, checked against the status computed from scratch: under each mask,
// every tick before the promised one reads as the first, and for the retrace bit the promised
// tick itself is the edge.
TEST(VgaBeam, StatusStaysSteadyUntilTheTickItPromises) {
  const Case cases[] = {
      {"the VGA's 70.086 Hz", {}},
      {"a 60 Hz display", {1'000'000'000'000LL, 60'000}},
      {"a 59.94 Hz display", {1'000'000'000'000LL, 59'940}},
  };
  std::vector<std::uint8_t> memory(1 << 20);
  for (const Case& c : cases) {
    pc::EventQueue events;
    pc::Tick now = 0;
    pc::Vga vga({&events, [&] { return now; }, memory.data(), nullptr, c.timing});
    vga.reset();
    std::vector<pc::Tick> starts;
    for (pc::Tick t = 0; t < 40'000'000; t += 104'729) starts.push_back(t);  // all over the frame
    for (int n : {0, 1, 69, 70, 1000}) {
      const pc::Tick edge = pc::Vga::retraceStart(c.timing, n);
      for (pc::Tick d : {-31'778LL, -2LL, -1LL, 0LL, 1LL, 40'000LL, 63'555LL, 63'556LL}) starts.push_back(edge + d);
    }
    int wrong = 0;
    for (const std::uint8_t mask : {std::uint8_t{0x08}, std::uint8_t{0x01}, std::uint8_t{0x09}}) {
      for (pc::Tick start : starts) {
        if (start < 0) continue;
        now = start;
        const std::uint8_t first = vga.readPort(0x3DA) & mask;
        const pc::Tick until = vga.steadyUntil(0x3DA, mask, start);
        ASSERT_GT(until, start) << c.name;
        const pc::Tick span = until - start;
        for (pc::Tick t : {start + 1, start + span / 3, start + span / 2, until - 2, until - 1}) {
          if (t < start || t >= until) continue;
          if ((Expected(c.timing, t) & mask) != first && ++wrong <= 3)
            ADD_FAILURE() << c.name << ": mask " << int(mask) << " from " << start << " changed at " << t;
        }
        if (mask == 0x08 && (Expected(c.timing, until) & mask) == first && ++wrong <= 3)
          ADD_FAILURE() << c.name << ": no retrace edge at " << until << " (from " << start << ")";
      }
    }
    EXPECT_EQ(wrong, 0) << c.name;
    // Other ports promise nothing.
    EXPECT_EQ(vga.steadyUntil(0x3C9, 0xFF, 1234), 1234);
  }
}
