// The mode 13h toolkit: retrace waits, fades and the sprite drawer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/heap.hpp"
#include "platform/ports.hpp"
#include "tests/support/fresh_machine.hpp"
#include "video/toolkit.hpp"

namespace {

using testing_pc::FreshMachine;

// Counts by difference, so retraces that passed before the action do not matter.
int RetracesDuring(FreshMachine& m, const auto& action) {
  const auto before = m->vga().framesShown();
  action();
  return static_cast<int>(m->vga().framesShown() - before);
}

TEST(WaitRetrace, ReturnsAtAStartAndWaitsOutACurrentOne) {
  FreshMachine m;
  // The first call may start at any point of the frame. It leaves the clock inside a retrace,
  // which the second call needs.
  WaitRetrace();
  const pc::Tick first = m->now();
  EXPECT_TRUE(m->vga().inRetrace(first));
  // Retraces are numbered from 0, so framesShown() - 1 is the latest one. Being in retrace is not
  // enough: the return must come within 2 microseconds of its start.
  EXPECT_LE(first - pc::Vga::retraceStart(m->vga().framesShown() - 1), 2 * pc::kMicrosecond);
  WaitRetrace();  // called during that retrace: returns at the next one
  // One frame at 70.086 Hz is about 14,268,000 ticks. A second call that returned at once would
  // give a difference near 0.
  EXPECT_NEAR(static_cast<double>(m->now() - first), 1e9 / 70.086, 3000.0);
}

// `f` gets the flat index 0..767, not the entry number: index i is component i % 3 of entry i / 3.
std::array<std::uint8_t, 768> Palette(auto f) {
  std::array<std::uint8_t, 768> p{};
  for (int i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>(f(i));
  return p;
}

TEST(Fades, FadeInReachesTargetIn63StepsAndNeverDarkens) {
  FreshMachine m;
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<std::uint8_t>(i), 0, 0, 0);
  SetDacEntry(7, 63, 63, 63);  // brighter than its target in every component
  // Index 21 is the first component of entry 7, set to 10; its other two come out as 154 % 64 = 26
  // and 161 % 64 = 33. All three lie below the 63 set above.
  const auto target = Palette([](int i) { return i == 7 * 3 ? 10 : (i * 7) % 64; });
  const int retraces = RetracesDuring(m, [&] { FadeIn(target.data()); });
  EXPECT_EQ(retraces, 64);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int got = m->vga().dac()[i * 3 + c];
      if (i == 7)
        EXPECT_EQ(got, 63) << "never lowered";
      else
        EXPECT_EQ(got, target[i * 3 + c]) << i << "/" << c;
    }
  }
}

TEST(Fades, SixtyThreeStepsAreEnoughAndTheLastChangesNothing) {
  FreshMachine m;
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<std::uint8_t>(i), 0, 0, 0);
  // From black to 63 in all 768 components is the longest climb a fade can have.
  const auto white = Palette([](int) { return 63; });
  // Stop the fade just before its 64th step: every entry is already white.
  std::array<std::uint8_t, 768> seen{};
  // Each retrace overwrites `seen`, so after the fade it holds the DAC as it was at the last one.
  m->hooks.onRetrace = [&] {
    if (m->vga().framesShown() > 0) seen = m->vga().dac();
  };
  FadeIn(white.data());
  EXPECT_EQ(seen, white) << "the DAC at the 64th retrace already holds the target";
}

TEST(Fades, FadeOutEndsBlackAfter64Retraces) {
  FreshMachine m;
  // The components start at 63, at 0..63 and at 1, so some need the whole fade while others reach
  // 0 early and must stay there, not wrap to 255.
  for (int i = 0; i < 256; ++i) SetDacEntry(static_cast<std::uint8_t>(i), 63, static_cast<std::uint8_t>(i % 64), 1);
  EXPECT_EQ(RetracesDuring(m, [] { FadeOut(); }), 64);
  for (auto v : m->vga().dac()) ASSERT_EQ(v, 0);
}

TEST(BlitSprite, TransparentZeroOffsetWrapAndNoStride) {
  FreshMachine m;
  m.run([] {
    AllocBackBuffer();
    std::uint8_t* screen = pc::HostPtr(BackBuffer);
    // No drawn pixel below comes out as 9, so a 9 that is still there was not written.
    std::fill_n(screen, 64000, 9);
    const std::uint8_t sprite[6] = {0, 1, 200, 3, 0, 56};
    BlitSprite(BackBuffer, 10, 20, 3, 2, sprite, 200);
    EXPECT_EQ(screen[20 * 320 + 10], 9) << "0 is transparent";
    EXPECT_EQ(screen[20 * 320 + 11], 201);
    EXPECT_EQ(screen[20 * 320 + 12], 144) << "200 + 200 wraps";
    // The fourth sprite byte opens the second row, 3 + 200 = 203: rows are packed with no padding
    // between them.
    EXPECT_EQ(screen[21 * 320 + 10], 203);
    EXPECT_EQ(screen[21 * 320 + 11], 9);
    EXPECT_EQ(screen[21 * 320 + 12], 0) << "56 + 200 wraps to 0, which is written";
    EXPECT_EQ(screen[20 * 320 + 13], 9);
    FreeBackBuffer();
  });
}

TEST(BlitSprite, OffsetWrapsWithinTheSegment) {
  FreshMachine m;
  m.run([] {
    // A whole segment, so every 16-bit offset stays inside the allocation.
    const pc::FarPtr segment = pc::GetMem(65536);
    std::uint8_t* mem = pc::HostPtr(segment);
    std::fill_n(mem, 65536, 0);
    const std::uint8_t sprite[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BlitSprite(segment, -2, 0, 4, 2, sprite, 0);  // starts at offset 65534: 16-bit arithmetic
    EXPECT_EQ(mem[65534], 1);
    EXPECT_EQ(mem[65535], 2);
    EXPECT_EQ(mem[0], 3);
    EXPECT_EQ(mem[1], 4);
    // 65534 + 320 - 65536 = 318.
    EXPECT_EQ(mem[318], 5) << "the next row is 320 bytes on, wrapped too";
    EXPECT_EQ(mem[321], 8);
  });
}

// Every sprite width the drawer handles in words (and the narrow ones it does not), at every
// alignment, with offsets that carry out of a byte, against the rule applied one pixel at a time.
TEST(BlitSprite, EveryWidthAndOffsetAsPixelByPixel) {
  FreshMachine m;
  m.run([&] {
    AllocBackBuffer();
    std::uint8_t* picture = pc::HostPtr(BackBuffer);
    std::vector<std::uint8_t> expected(PictureBytes);
    // A fixed seed gives the same sprites and backgrounds every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
    for (int width = 1; width <= 24; ++width) {
      // With 255 every nonzero pixel carries out of its byte. Adding in whole words would let that
      // carry spoil the neighbouring pixel.
      for (const std::uint8_t offset : {0, 1, 5, 128, 200, 255}) {
        for (int x = 0; x < 9; ++x) {
          const int height = 3;
          std::vector<std::uint8_t> sprite(static_cast<std::size_t>(width * height));
          for (auto& b : sprite) b = next() % 3 == 0 ? 0 : next();  // a third transparent
          // A random background in both buffers makes a write to a transparent or outside pixel
          // show up in the comparison.
          for (std::size_t i = 0; i < PictureBytes; ++i) picture[i] = expected[i] = next();
          // 7 * 320 = 2240 is a multiple of 8, as is the row length, so x alone sets the alignment
          // of every row.
          const int y = 7;
          BlitSprite(BackBuffer, static_cast<std::int16_t>(x), y, static_cast<std::uint8_t>(width), height,
                     sprite.data(), offset);
          for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
              if (const std::uint8_t v = sprite[static_cast<std::size_t>(r * width + c)])
                expected[static_cast<std::size_t>((y + r) * 320 + x + c)] = static_cast<std::uint8_t>(v + offset);
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), picture))
              << "width " << width << ", offset " << int(offset) << ", x " << x;
        }
      }
    }
    FreeBackBuffer();
  });
}

// The 16-byte row drawer against BlitSprite itself: every width up to 16, rows with transparent
// pixels anywhere (gaps and edges) and rows with none, every alignment, and rows that cross the
// segment's end.
TEST(BlitSpriteRows16, SameBytesAsBlitSpriteForEveryWidth) {
  FreshMachine m;
  m.run([&] {
    const pc::FarPtr segment = pc::GetMem(65536);
    std::uint8_t* mem = pc::HostPtr(segment);
    std::vector<std::uint8_t> before(65536), expected(65536);
    std::uint32_t seed = 777;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
    const int height = 5;
    for (int width = 1; width <= 16; ++width) {
      for (int clearOneIn : {0, 2, 5}) {  // 0: no transparent pixel at all
        std::vector<std::uint8_t> sprite(width * height, 0);
        // Columns from `width` to 15 stay 0, thus transparent, so a 16-byte row draws the same as
        // the narrower sprite.
        std::uint8_t rows[height][16]{};
        for (int r = 0; r < height; ++r)
          for (int c = 0; c < width; ++c) {
            // The test for 0 comes first and keeps the remainder from dividing by zero.
            const bool clear = clearOneIn != 0 && next() % clearOneIn == 0;
            // 1 + next() % 255 lies in 1..255, so a pixel is transparent only where `clear` says
            // so.
            sprite[r * width + c] = rows[r][c] = clear ? 0 : static_cast<std::uint8_t>(1 + next() % 255);
          }
        for (const std::int16_t x : {0, 3, 7, 150, 304, -20, -5, -1}) {  // negative: offsets near 65535
          // Row 203 starts at 64960 and row 205 at 65600, which wraps to 64.
          for (const std::int16_t y : {0, 195, 203}) {  // 203: the last rows past the segment's end
            for (auto& b : before) b = next();
            std::copy(before.begin(), before.end(), mem);
            BlitSprite(segment, x, y, static_cast<std::uint8_t>(width), height, sprite.data(), 0);
            std::copy(mem, mem + 65536, expected.begin());
            // The second drawer must start from the same background, or the first one's pixels
            // would hide those it misses.
            std::copy(before.begin(), before.end(), mem);
            BlitSpriteRows16(segment, x, y, height, rows);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), mem))
                << "width " << width << ", clear 1 in " << clearOneIn << ", x " << x << ", y " << y;
          }
        }
      }
    }
  });
}

TEST(CopyScreen, CopiesAllBytesAndCostsOneRefreshIntoVideoMemory) {
  FreshMachine m;
  m.run([&] {
    AllocBackBuffer();
    std::uint8_t* back = pc::HostPtr(BackBuffer);
    // 13 is odd, so each run of 256 bytes holds every value once, and a copy shifted by a few
    // bytes would not match.
    for (int i = 0; i < 64000; ++i) back[i] = static_cast<std::uint8_t>(i * 13);
    const pc::Tick t0 = m->now();
    CopyScreen(BackBuffer, VideoMemory);
    const pc::Tick cost = m->now() - t0;
    EXPECT_NEAR(static_cast<double>(cost), 1e9 / 70.086, 5000.0);
    // Reads the machine's memory at linear address 0xA0000, where mode 13h keeps its pixels, and
    // so does not rely on `VideoMemory`.
    EXPECT_TRUE(std::equal(back, back + 64000, m->memory() + 0xA0000));
    FreeBackBuffer();
  });
}

}  // namespace
