// The reference first frame: background everywhere except where balls and letters were drawn.
#include <gtest/gtest.h>

#include "tests/effects/expected_frame.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

TEST(ExpectedFirstFrame, IsTheBackgroundWithBallsAndLettersOnTop) {
  std::vector<std::uint8_t> frame;
  {
    testing_pc::FreshMachine m;
    frame = effects_test::ExpectedFirstFrame();
  }
  const std::uint8_t* background = PicturePixels(BackgroundPicture);
  int balls = 0, letters = 0, lettersAtBottom = 0;
  for (std::uint32_t i = 0; i < PictureBytes; ++i) {
    if (frame[i] == background[i]) continue;
    const int c = frame[i];
    if (c >= 251 && c <= 253) {
      ++balls;
      // The balls stay in the middle of the picture.
      EXPECT_GE(i % 320, 77u);
      EXPECT_LT(i % 320, 241u + 16);
    } else if (c >= 235 && c <= 249) {
      ++letters;
      lettersAtBottom += i / 320 >= 187 && i / 320 <= 194;
    } else {
      ADD_FAILURE() << "pixel " << i << " has colour " << c;
    }
  }
  EXPECT_GT(balls, 44 * 60);
  EXPECT_GT(letters, 0);
  EXPECT_GT(lettersAtBottom, 0);

  testing_pc::FreshMachine again;
  EXPECT_EQ(effects_test::ExpectedFirstFrame(), frame);
}

}  // namespace
