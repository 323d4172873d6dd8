// The golden first frame of the scene (golden/first_scene_frame.png, which a whole-program test
// holds the intro's headless frames against): the background everywhere except where balls and
// letters are drawn, in their colours. The file is the intro's own frame; remake it with
//   MIRKALON_UPDATE_GOLDEN=1 build/tests/startup/startup_tests --gtest_filter='WholeProgram.FirstSceneFrame*'
// (in your build folder) and look at it before committing it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "tests/support/png_reader.hpp"
#include "tests/support/programs.hpp"
#include "video/pictures.hpp"

namespace {

// A DAC entry of 6-bit values as a frame shows it.
std::uint32_t Shown(int red, int green, int blue) {
  auto eight = [](int v) { return static_cast<std::uint32_t>((v << 2) | (v >> 4)); };
  return eight(red) << 16 | eight(green) << 8 | eight(blue);
}

TEST(FirstSceneFrame, IsTheBackgroundWithBallsAndLettersOnTop) {
  const testing_pc::PngPicture frame =
      testing_pc::ReadPng(testing_pc::SourceDir() / "tests/effects/golden/first_scene_frame.png");
  ASSERT_EQ(frame.width, 320);
  ASSERT_EQ(frame.height, 200);
  // The scene's colours: the balls' rim, body and highlight, and the letters' ramp.
  const std::set<std::uint32_t> ballColours = {Shown(0, 0, 40), Shown(0, 0, 50), Shown(0, 0, 63)};
  std::set<std::uint32_t> letterColours;
  for (int level = 33; level <= 61; level += 2) letterColours.insert(Shown(level, level, 63));

  const std::uint8_t* palette = PicturePalette(BackgroundPicture);
  int balls = 0, letters = 0, lettersAtBottom = 0;
  for (std::uint32_t i = 0; i < PicturePixelBytes; ++i) {
    const std::uint8_t* entry = palette + 3 * PicturePixels(BackgroundPicture)[i];
    const std::uint32_t c = frame.pixels[i];
    if (c == Shown(entry[0], entry[1], entry[2])) continue;
    if (ballColours.contains(c)) {
      ++balls;
      // The balls stay in the middle of the picture.
      EXPECT_GE(i % 320, 77u);
      EXPECT_LT(i % 320, 241u + 16);
    } else if (letterColours.contains(c)) {
      ++letters;
      lettersAtBottom += i / 320 >= 187 && i / 320 <= 194;
    } else {
      ADD_FAILURE() << "pixel " << i << " has colour " << std::hex << c;
    }
  }
  EXPECT_GT(balls, 44 * 60);
  EXPECT_GT(letters, 0);
  EXPECT_GT(lettersAtBottom, 0);
}

}  // namespace
