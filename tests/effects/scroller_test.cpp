// The cylinder scroller: glyph placement on a cylinder, the far-side band, the row clip, and the
// scroll state from frame to frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "effects/effects_state.hpp"
#include "effects/scroller.hpp"
#include "effects/trig_tables.hpp"
#include "platform/heap.hpp"
#include "platform/machine.hpp"
#include "platform/memory.hpp"
#include "tests/support/fresh_machine.hpp"
#include "video/toolkit.hpp"

namespace {

constexpr std::uint8_t kBlank = 0;  // an empty glyph
constexpr std::uint8_t kBlock = 1;  // every pixel set
constexpr std::uint8_t kArrow = 2;  // no two rows alike, no symmetry
constexpr std::array<std::uint8_t, 8> kArrowRows{0x80, 0xC0, 0xE1, 0x3F, 0x08, 0x14, 0x02, 0x5B};

// A picture buffer with 1000 guard bytes on either side, a font of our own and the scroll state
// of a fresh machine.
class ScrollerTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kGuard = 1000;
  void SetUp() override {
    block_ = pc::GetMem(PictureBytes + 2 * kGuard);
    pc::Fill(block_, PictureBytes + 2 * kGuard, 0);
    picture_ = pc::FarFromLinear(block_.linear() + kGuard);
    FontTable = pc::StaticData(256 * 8);
    std::uint8_t* font = pc::HostPtr(FontTable);
    std::fill(font + 8 * kBlock, font + 8 * kBlock + 8, 0xFF);
    std::copy(kArrowRows.begin(), kArrowRows.end(), font + 8 * kArrow);
    BuildSinCosTable();
    ScrollText.fill(kBlank);
  }
  const std::uint8_t* Picture() const { return pc::HostPtr(picture_); }
  bool GuardsUntouched() const {
    const std::uint8_t* all = pc::HostPtr(block_);
    return std::all_of(all, all + kGuard, [](std::uint8_t b) { return b == 0; }) &&
           std::all_of(all + kGuard + PictureBytes, all + 2 * kGuard + PictureBytes,
                       [](std::uint8_t b) { return b == 0; });
  }
  // What a glyph leaves when column i lands `offsets[i]` from its axis (kHidden: not at all).
  static constexpr int kHidden = 999;
  static void Expect(std::vector<std::uint8_t>& picture, const std::uint8_t* rows, int x, int y,
                     const std::array<int, 8>& offsets) {
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        const int row = y + j - 4;
        if (offsets[i] == kHidden || !(rows[j] & (0x80 >> i)) || row < 0 || row > 199) continue;
        picture[row * 320 + x + offsets[i] - 4] = static_cast<std::uint8_t>(235 + i + j);
      }
  }
  static const std::uint8_t* Rows(std::uint8_t c) { return pc::HostPtr(FontTable) + 8 * c; }
  bool PictureIs(const std::vector<std::uint8_t>& expected) const {
    return std::equal(expected.begin(), expected.end(), Picture()) && GuardsUntouched();
  }

  testing_pc::FreshMachine m;
  pc::FarPtr block_, picture_;
};

TEST_F(ScrollerTest, AngleZeroDrawsUprightAndUnscaled) {
  DrawGlyph(kArrow, 50, 0, picture_, 100);
  std::vector<std::uint8_t> expected(PictureBytes, 0);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i)
      if (kArrowRows[j] & (0x80 >> i)) expected[(46 + j) * 320 + 96 + i] = static_cast<std::uint8_t>(235 + i + j);
  EXPECT_TRUE(PictureIs(expected));
  EXPECT_EQ(Picture()[46 * 320 + 96], 235);        // bit 7 of the top row: top-left pixel
  EXPECT_EQ(Picture()[53 * 320 + 103], 235 + 14);  // bit 0 of the bottom row
}

TEST_F(ScrollerTest, CylinderPlacesSqueezesAndHidesColumns) {
  constexpr int H = kHidden;
  struct Case {
    std::int16_t angle;
    std::array<int, 8> offsets;  // where column i lands, from i * cos + 28 * sin
  };
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {18, {9, 10, 11, 12, 12, 13, 14, 15}},  // two columns meet: the later wins
      {60, {24, 25, 25, 26, 26, 27, 27, 28}},
      {90, {28, 28, 28, 28, 28, 28, 28, 28}},  // edge-on, still the near side
      {91, {28, 28, 28, 28, 28, 28, 28, 28}},  // far side, but outside the bar
      {120, {24, 24, 23, 23, H, H, H, H}},     // far side: within 22 of the axis hidden
      {135, {H, H, H, H, H, H, H, H}},
      {180, {H, H, H, H, H, H, H, H}},      // mirrored, all behind the bar
      {220, {H, H, H, H, H, H, -23, -23}},  // -22 still behind, -23 not
      {240, {-24, -25, -25, -26, -26, -27, -27, -28}},
      {269, {-28, -28, -28, -28, -28, -28, -28, -28}},
      {270, {-28, -28, -28, -28, -28, -28, -28, -28}},
      {338, {-10, -10, -9, -8, -7, -6, -5, -4}},
      {358, {-1, 0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    pc::Fill(picture_, PictureBytes, 0);
    DrawGlyph(kBlock, 100, c.angle, picture_, 160);
    std::vector<std::uint8_t> expected(PictureBytes, 0);
    Expect(expected, Rows(kBlock), 160, 100, c.offsets);
    EXPECT_TRUE(PictureIs(expected)) << "angle " << c.angle;
  }
}

TEST_F(ScrollerTest, RowsOffThePictureAreCutAndTheRestDrawn) {
  const std::array<int, 8> upright{0, 1, 2, 3, 4, 5, 6, 7};
  for (std::int16_t y : {-4, -3, 2, 4, 196, 197, 203, 204}) {
    pc::Fill(picture_, PictureBytes, 0);
    DrawGlyph(kBlock, y, 0, picture_, 160);
    std::vector<std::uint8_t> expected(PictureBytes, 0);
    Expect(expected, Rows(kBlock), 160, y, upright);
    EXPECT_TRUE(PictureIs(expected)) << "y " << y;
    const auto drawn = std::count_if(Picture(), Picture() + PictureBytes, [](std::uint8_t b) { return b != 0; });
    const int rows = std::clamp(y + 4, 0, 200) - std::clamp(y - 4, 0, 200);
    EXPECT_EQ(drawn, 8 * rows) << "y " << y;
  }
}

TEST_F(ScrollerTest, FirstFrameAdvancesAtOnce) {
  DrawScroller(picture_);
  EXPECT_EQ(TextPos, 1);
  EXPECT_EQ(ScrollPhase, 18);
  EXPECT_EQ(ScrollShift, -9);
}

TEST_F(ScrollerTest, TheStateRunsThroughItsTenPhases) {
  for (int frame = 1; frame <= 30; ++frame) {
    DrawScroller(picture_);
    const int step = (frame - 1) % 10;  // 0 right after an advance
    EXPECT_EQ(ScrollPhase, 18 - 2 * step) << frame;
    EXPECT_EQ(ScrollShift, -9 + step) << frame;
    EXPECT_EQ(TextPos, (frame - 1) / 10 + 1) << frame;
  }
}

TEST_F(ScrollerTest, FirstFramePlacesTheThreePaths) {
  // One lit character on each path: the lowest of the right cylinder (index TextPos + 101), one
  // on the bottom line, and the first of the left cylinder.
  ScrollText[102] = kBlock;
  ScrollText[1 + 75 + 10] = kArrow;
  ScrollText[39] = kBlock;
  DrawScroller(picture_);
  std::vector<std::uint8_t> expected(PictureBytes, 0);
  // Right cylinder, r = 2, k = 17: y = 265 - 75 - 4, angle 18, axis 294.
  Expect(expected, Rows(kBlock), 294, 186, {9, 10, 11, 12, 12, 13, 14, 15});
  // Bottom line, k = 10: x = 100 + 34 + 9, upright.
  Expect(expected, Rows(kArrow), 143, 191, {0, 1, 2, 3, 4, 5, 6, 7});
  // Left cylinder, r = 0, k = 0: y = 7 + 4, angle 340 + 18, axis 34.
  Expect(expected, Rows(kBlock), 34, 11, {-1, 0, 1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(PictureIs(expected));
}

TEST_F(ScrollerTest, BottomLineMovesOnePixelPerFrame) {
  for (int k = 0; k < 26; ++k) ScrollText[1 + 75 + k] = kArrow;
  for (int frame = 1; frame <= 10; ++frame) {
    pc::Fill(picture_, PictureBytes, 0);
    DrawScroller(picture_);
    // The arrow's top-left pixel of bottom glyph k = 5 sits at 10k + 34 - ScrollShift - 4.
    const int left = 50 + 34 + 9 - (frame - 1) - 4;
    EXPECT_EQ(Picture()[187 * 320 + left], 235) << frame;
    EXPECT_EQ(Picture()[187 * 320 + left - 1], 0) << frame;
  }
}

TEST_F(ScrollerTest, TheTextWrapsInTheFrameItReaches656) {
  TextPos = 654;
  DrawScroller(picture_);  // 655: 655 + 197 is not above 852
  EXPECT_EQ(TextPos, 655);
  for (int frame = 0; frame < 9; ++frame) DrawScroller(picture_);
  EXPECT_EQ(TextPos, 655);
  EXPECT_EQ(ScrollPhase, 0);

  ScrollText[18 + 656 + 20] = kBlock;  // first left-cylinder glyph, still read with 656
  ScrollText[17 + 656 + 20] = kBlank;  // the second, had the text not wrapped
  ScrollText[17 + 0 + 20] = kBlock;    // the second, read with 0
  pc::Fill(picture_, PictureBytes, 0);
  DrawScroller(picture_);
  EXPECT_EQ(TextPos, 0);
  std::vector<std::uint8_t> expected(PictureBytes, 0);
  Expect(expected, Rows(kBlock), 34, 11, {-1, 0, 1, 2, 3, 4, 5, 6});          // k = 0, angle 358
  Expect(expected, Rows(kBlock), 34, 6, {-10, -10, -9, -8, -7, -6, -5, -4});  // k = 1, angle 338
  EXPECT_TRUE(PictureIs(expected));
  // The following frames go on from 0 until the next advance.
  DrawScroller(picture_);
  EXPECT_EQ(TextPos, 0);
}

TEST(ScrollerStartUp, FontPointerComesFromTheVideoBios) {
  testing_pc::FreshMachine m;
  FontTable = {};
  ReadFontPointer();
  EXPECT_EQ(FontTable.linear(), pc::layout::kFont8x8);
}

TEST(ScrollerStartUp, PrepareCopiesTheLinesInOrderAndBuildsTheTables) {
  SinCosTable = {};
  ScrollText.fill(0);
  PrepareScrollText();
  for (int i = 0; i < ScrollLineCount; ++i)
    for (int j = 1; j <= ScrollLineLength; ++j)
      ASSERT_EQ(ScrollText[ScrollLineLength * i + j], ScrollLines[i][j - 1]) << i << "," << j;
  EXPECT_EQ(SinCosTable.sine[90], 1.0);
  EXPECT_EQ(SinCosTable.cosine[0], 1.0);
  EXPECT_NEAR(SinCosTable.sine[719], SinCosTable.sine[359], 1e-12);
}

}  // namespace
