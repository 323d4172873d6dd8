// The depth sort's exact order and the sprites the balls are drawn with.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "effects/ball_drawing.hpp"
#include "effects/ball_sprites.hpp"
#include "platform/memory.hpp"
#include "tests/effects/scene_fixture.hpp"
#include "video/toolkit.hpp"

namespace {

using effects_test::SceneTest;

// Checks the two halves of drawing the balls: the depth sort, which turns depth keys into a draw
// order, and the choice and painting of sprites. SortBallsByDepth orders depthKey and sortedBall
// together and fills drawOrder back to front; DrawBalls then takes places from drawOrder, screenX
// and screenY and sizes from depthKey and depthSpan. These arrays sit in the global BallScene and
// are used from index 1, so slot 0 is skipped here. Tests that bypass the projection fill in the
// fields they need before calling.
std::vector<int> DrawOrder() { return std::vector<int>(BallScene.drawOrder.begin() + 1, BallScene.drawOrder.end()); }

// A larger key is farther away, so the sixteen balls at depth 30 come first and those at -30 last.
// Within one depth the order comes from how the sort swaps equal keys, and it decides which of two
// overlapping balls ends on top.
TEST_F(SceneTest, CubeUnturnedIsDrawnFarFaceFirst) {
  ProjectUnturned(2);
  const std::vector<int> expected{11, 12, 9,  10, 15, 16, 13, 14, 3,  4,  1,  2,  7,  8,  5,
                                  6,  23, 20, 26, 17, 21, 27, 18, 24, 19, 28, 25, 22, 39, 40,
                                  37, 38, 43, 44, 41, 42, 31, 32, 29, 30, 35, 36, 33, 34};
  EXPECT_EQ(DrawOrder(), expected);
  std::vector<int> keys(BallScene.depthKey.begin() + 1, BallScene.depthKey.end());
  std::vector<int> sorted;
  // The count is 16 for depths -30 and 30 and 4 for the three between them: 16 + 4 + 4 + 4 + 16 =
  // 44 keys.
  for (int k : {-30, -15, 0, 15, 30}) sorted.insert(sorted.end(), k == -30 || k == 30 ? 16 : 4, k);
  EXPECT_EQ(keys, sorted);
}

// Equal keys expose the sort's own order: a stable sort would leave sortedBall at 1 to 44 and the
// draw order would run from 44 down to 1. Another algorithm would change which balls cover others
// even with correct depths.
TEST(DepthSort, AllKeysEqualLeaveTheQuicksortsOwnOrder) {
  for (int p = 1; p <= BallCount; ++p) {
    BallScene.depthKey[p] = 7;
    BallScene.sortedBall[p] = static_cast<std::uint8_t>(p);
  }
  SortBallsByDepth();
  const std::vector<int> expected{15, 16, 14, 12, 13, 17, 21, 22, 20, 18, 19, 4,  5,  3,  1,
                                  2,  6,  10, 11, 9,  7,  8,  37, 38, 36, 34, 35, 39, 43, 44,
                                  42, 40, 41, 26, 27, 25, 23, 24, 28, 32, 33, 31, 29, 30};
  EXPECT_EQ(DrawOrder(), expected);
}

TEST(DepthSort, SortsAscendingAndCarriesTheBallNumbers) {
  for (int p = 1; p <= BallCount; ++p) {
    // 89 is prime and p stays below it, so the 44 keys are distinct and lie within -44 to 44: p =
    // 1 gives -7, p = 2 gives 30, p = 3 gives -22.
    BallScene.depthKey[p] = static_cast<std::int16_t>((p * 37) % 89 - 44);
    BallScene.sortedBall[p] = static_cast<std::uint8_t>(p);
  }
  // A copy by ball number, needed because the sort rearranges depthKey in place.
  const auto keyOf = BallScene.depthKey;
  SortBallsByDepth();
  for (int p = 1; p <= BallCount; ++p) {
    if (p > 1) {
      EXPECT_LE(BallScene.depthKey[p - 1], BallScene.depthKey[p]);
    }
    EXPECT_EQ(BallScene.depthKey[p], keyOf[BallScene.sortedBall[p]]);
    EXPECT_EQ(BallScene.drawOrder[p], BallScene.sortedBall[BallCount + 1 - p]);
  }
}

// The quicksort one comparison at a time, as the sort is defined, to hold the faster one to.
void ReferenceSort(PerBall<std::int16_t>& key, PerBall<std::uint8_t>& ball, int left, int right) {
  int i = left, j = right;
  const std::int16_t pivot = key[(left + right) / 2];
  do {
    while (key[i] < pivot) ++i;
    while (pivot < key[j]) --j;
    if (i <= j) {
      std::swap(key[i], key[j]);
      std::swap(ball[i], ball[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (left < j) ReferenceSort(key, ball, left, j);
  if (i < right) ReferenceSort(key, ball, i, right);
}

// Sorts `keys` (in ball order) both ways; true when keys, balls and drawing order all agree.
::testing::AssertionResult SortsAsTheReference(const PerBall<std::int16_t>& keys) {
  PerBall<std::int16_t> key = keys;
  PerBall<std::uint8_t> ball{};
  for (int p = 1; p <= BallCount; ++p) ball[p] = static_cast<std::uint8_t>(p);
  BallScene.depthKey = key;
  BallScene.sortedBall = ball;
  ReferenceSort(key, ball, 1, BallCount);
  SortBallsByDepth();
  for (int p = 1; p <= BallCount; ++p) {
    if (BallScene.depthKey[p] != key[p] || BallScene.sortedBall[p] != ball[p])
      return ::testing::AssertionFailure() << "position " << p << ": ball " << int(BallScene.sortedBall[p])
                                           << " key " << BallScene.depthKey[p] << ", expected ball " << int(ball[p])
                                           << " key " << key[p];
    if (BallScene.drawOrder[p] != ball[BallCount + 1 - p])
      return ::testing::AssertionFailure() << "draw order at " << p;
  }
  return ::testing::AssertionSuccess();
}

// Random lists with few distinct keys (many ties, where the order is the quicksort's own) and
// with many, plus the extremes of the 16-bit range.
TEST(DepthSort, SameOrderAsTheQuicksortForRandomKeysWithTies) {
  std::uint32_t seed = 2024;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const int values : {1, 2, 3, 5, 8, 20, 44, 150, 65536}) {
    for (int trial = 0; trial < 500; ++trial) {
      PerBall<std::int16_t> keys{};
      for (int p = 1; p <= BallCount; ++p)
        keys[p] = static_cast<std::int16_t>(values == 65536 ? next() : next() % values - values / 2);
      ASSERT_TRUE(SortsAsTheReference(keys)) << values << " values, trial " << trial;
    }
  }
  PerBall<std::int16_t> extremes{};
  for (int p = 1; p <= BallCount; ++p) extremes[p] = static_cast<std::int16_t>(p % 3 == 0 ? -32768 : p % 3 == 1 ? 32767 : 0);
  EXPECT_TRUE(SortsAsTheReference(extremes));
}

// Every frame of the show for several cycles of all five shapes, turning and morphing: the keys
// each frame sorted are read back from the scene and sorted again by the reference.
TEST_F(SceneTest, SameOrderAsTheQuicksortInEveryFrameOfTheShow) {
  int framesWithTies = 0;
  const int frames = 4 * 5 * 398;
  for (int f = 0; f < frames; ++f) {
    SceneFrame();
    const BallSceneRecord after = BallScene;
    PerBall<std::int16_t> keys{};
    for (int p = 1; p <= BallCount; ++p) keys[after.sortedBall[p]] = after.depthKey[p];
    bool tie = false;
    for (int p = 2; p <= BallCount; ++p) tie |= after.depthKey[p] == after.depthKey[p - 1];
    framesWithTies += tie;
    ASSERT_TRUE(SortsAsTheReference(keys)) << "frame " << f;
    ASSERT_TRUE(BallScene == after) << "frame " << f;  // the scene's own sort gave the same record
  }
  // Most frames hold equal keys, so the tie order is what is being checked.
  EXPECT_GT(framesWithTies, frames * 9 / 10);
}

TEST(SpriteChoice, BandsPerShapeSpan) {
  struct Case {
    int span;
    int lastOfBand0, firstOfBand2;  // band 1 lies between
  };
  // The limits agree with band = (span / 2 + key) / (span / 3 + 1) in whole numbers. For span 150,
  // key -25 gives 50 / 51 = 0, key -24 gives 51 / 51 = 1 and key 27 gives 102 / 51 = 2; the sprite
  // is 3 minus the band.
  const Case cases[] = {{150, -25, 27}, {110, -19, 19}, {130, -22, 23}, {100, -17, 18}, {160, -27, 28}};
  for (const Case& c : cases) {
    EXPECT_EQ(BallSpriteFor(-73, c.span, 0), 3) << c.span;
    EXPECT_EQ(BallSpriteFor(c.lastOfBand0, c.span, 0), 3) << c.span;
    EXPECT_EQ(BallSpriteFor(c.lastOfBand0 + 1, c.span, 0), 2) << c.span;
    EXPECT_EQ(BallSpriteFor(c.firstOfBand2 - 1, c.span, 0), 2) << c.span;
    EXPECT_EQ(BallSpriteFor(c.firstOfBand2, c.span, 0), 1) << c.span;
    EXPECT_EQ(BallSpriteFor(73, c.span, 0), 1) << c.span;
  }
}

TEST(SpriteChoice, ZoomAndFarOutKeysShiftTheSizeAndOutOfRangeTakesTheNearestSprite) {
  struct Case {
    int key, span, zoom;
    int sprite;
  };
  // The shift is zoom / 45 rounded to the nearest whole number and is subtracted like the band:
  // key -30 is band 0, so zoom -45 gives 3 - 0 + 1 = 4. The result is held within 1 to 6.
  const Case cases[] = {
      {-30, 110, -45, 4},   // zoom shift -1
      {-30, 110, -68, 5},   // -68 / 45 = -1.51: shift -2
      {-30, 110, -67, 4},   // -1.49: shift -1
      {-30, 110, -900, 6},  // would be 23
      {30, 110, 90, 1},     // would be -1
      {-80, 150, 0, 3},     // (75 - 80) / 51 truncates to 0
      {-200, 150, 0, 5},    // band -2
      {200, 150, 0, 1},     // band 5, would be -2
  };
  for (const Case& c : cases) EXPECT_EQ(BallSpriteFor(c.key, c.span, c.zoom), c.sprite) << c.zoom;
}

TEST(BallSprites, SizesAndColours) {
  const int sizes[6][2] = {{16, 13}, {14, 11}, {12, 9}, {8, 7}, {6, 5}, {3, 3}};
  for (int n = 0; n < BallSpriteCount; ++n) {
    const BallSprite& s = BallSprites[n];
    EXPECT_EQ(s.width, sizes[n][0]);
    EXPECT_EQ(s.height, sizes[n][1]);
    int highlights = 0;
    for (int i = 0; i < s.width * s.height; ++i) {
      const int p = s.pixels[i];
      EXPECT_TRUE(p == 0 || p == 251 || p == 252 || p == 253) << p;
      highlights += p == 253;
    }
    EXPECT_EQ(highlights, n < 4 ? 1 : 0) << "sprite " << n + 1;
    // Symmetric outline: every row is transparent at the same places read from either end,
    // apart from the highlight.
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        EXPECT_EQ(s.pixels[y * s.width + x] == 0, s.pixels[y * s.width + s.width - 1 - x] == 0);
  }
  // Sprite 1's highlight is row 5, column 5, up and to the left of the centre.
  EXPECT_EQ(BallSprites[0].pixels[4 * 16 + 4], 253);
}

class DrawBallsTest : public ::testing::Test {
 protected:
  // Not a value the sprites contain, so an untouched pixel can be told from a painted one.
  static constexpr std::uint8_t kBackground = 7;
  void SetUp() override {
    AllocBackBuffer();
    pc::Fill(BackBuffer, PictureBytes, kBackground);
  }
  void TearDown() override { FreeBackBuffer(); }
  std::uint8_t Pixel(int x, int y) const { return pc::HostPtr(BackBuffer)[y * 320 + x]; }
  // The picture a sprite leaves over `under` at (x, y).
  static void Compose(std::vector<std::uint8_t>& under, const BallSprite& s, int x, int y) {
    // Nothing is clipped, so the sprite must lie wholly inside the 320 x 200 picture.
    for (int row = 0; row < s.height; ++row)
      for (int col = 0; col < s.width; ++col)
        if (s.pixels[row * s.width + col] != 0) under[(y + row) * 320 + x + col] = s.pixels[row * s.width + col];
  }
  // As a member it is built before SetUp and destroyed after TearDown, so the back buffer is
  // allocated and freed while the machine exists.
  testing_pc::FreshMachine m;
};

// DrawBalls takes the size from depthKey[p] but the ball from drawOrder[p], which runs the
// opposite way. The farthest ball is drawn first and meets the lowest key, which selects the
// smallest of the three sizes.
TEST_F(DrawBallsTest, EachBallTakesTheSizeOfTheMirroredKey) {
  BallScene.depthSpan = 110;
  for (int p = 1; p <= BallCount; ++p) {
    // Ascending keys: positions 1-15 in band 0, 16-30 in band 1, 31-44 in band 2.
    BallScene.depthKey[p] = static_cast<std::int16_t>(p <= 15 ? -30 : p <= 30 ? 0 : 30);
    BallScene.drawOrder[p] = static_cast<std::uint8_t>(BallCount + 1 - p);
  }
  // A grid with room for the largest sprite around every ball.
  for (int k = 1; k <= BallCount; ++k) {
    BallScene.screenX[k] = static_cast<std::int16_t>(10 + 26 * ((k - 1) % 11));
    BallScene.screenY[k] = static_cast<std::int16_t>(10 + 20 * ((k - 1) / 11));
  }
  DrawBalls();
  std::vector<std::uint8_t> expected(PictureBytes, kBackground);
  for (int p = 1; p <= BallCount; ++p) {
    const int k = BallScene.drawOrder[p];
    const int sprite = p <= 15 ? 3 : p <= 30 ? 2 : 1;
    Compose(expected, BallSprites[sprite - 1], BallScene.screenX[k], BallScene.screenY[k]);
  }
  const std::uint8_t* got = pc::HostPtr(BackBuffer);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got));
  // Ball 44 is drawn first with the nearest key: the small sprite 3 (12 x 9).
  EXPECT_EQ(Pixel(10 + 26 * 10 + 4, 10 + 20 * 3), BallRimColour);
  // Column 12 is the first one past sprite 3; the wider sprites 1 and 2 extend over it.
  EXPECT_EQ(Pixel(10 + 26 * 10 + 12, 10 + 20 * 3 + 5), kBackground);
}

TEST_F(DrawBallsTest, LaterBallsCoverEarlierOnesAndTransparentPixelsShowThem) {
  BallScene.depthSpan = 110;
  for (int p = 1; p <= BallCount; ++p) {
    BallScene.depthKey[p] = 0;  // sprite 2 for all
    BallScene.drawOrder[p] = static_cast<std::uint8_t>(p);
    BallScene.screenX[p] = 100;
    BallScene.screenY[p] = 50;
  }
  BallScene.screenX[44] = 106;  // drawn last, half over the others
  DrawBalls();
  std::vector<std::uint8_t> expected(PictureBytes, kBackground);
  // Balls 1 to 43 share one place and one sprite, so painting them once gives the same picture as
  // painting them 43 times.
  Compose(expected, BallSprites[1], 100, 50);
  Compose(expected, BallSprites[1], 106, 50);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pc::HostPtr(BackBuffer)));
  // Top-left corner of the last ball is transparent: the earlier ball's rim shows through.
  EXPECT_EQ(Pixel(106, 50), BallRimColour);
  EXPECT_EQ(Pixel(101, 50), kBackground);
}

}  // namespace
