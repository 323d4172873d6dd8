/*
 * Checks how a screen's pixels become a PNG file and how that file gets its name. A made-up
 * picture goes through WriteScreenshot with the native sinks and is read back with ReadPng, so
 * size, pixels and pixel shape are judged from the file itself. The naming test shares only the
 * scratch folder: it asks NextCaptureFile for a name, writes a file under it and asks again, since
 * the count comes from what the folder holds.
 */
#include "host/kit/run/screenshot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "host/native/native_sinks.hpp"
#include "host/kit/files/png_writer.hpp"
#include "tests/support/png_reader.hpp"

namespace {

namespace fs = std::filesystem;

using testing_pc::PngPicture;
using testing_pc::ReadPng;

// A folder for each test, named by process id and test name so that tests run side by side don't
// meet. SetUp clears it first, in case a run that was cut short left files under the same name.
class Files : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("shots_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  host::NativeSinks sinks;
  fs::path dir;
};

// Each colour follows another rule of x and y, so a shifted, swapped or mirrored pixel shows up:
// (1, 0) is 0x070001 and (0, 1) is 0x000301. The top byte stays 0.
std::vector<std::uint32_t> Picture(int w, int h) {
  std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[static_cast<std::size_t>(y) * w + x] =
          static_cast<std::uint32_t>((x * 7 & 0xFF) << 16 | (y * 3 & 0xFF) << 8 | ((x ^ y) & 0xFF));
  return p;
}

TEST(PixelAspect, APixelOnA4x3ScreenIsAsTallAsTheScreenMakesIt) {
  struct Case {
    int w, h;
    host::PixelAspect aspect;
  };
  // The aspect is pixels per unit of length, across to down. 320 pixels over 4 units and 200 over
  // 3 are 80 to 66.7, which is 6:5; 720x400 gives 180 to 133.3, 27:20.
  const Case cases[] = {
      {320, 200, {6, 5}}, {720, 400, {27, 20}}, {640, 480, {1, 1}}, {1600, 1200, {1, 1}}, {320, 240, {1, 1}}};
  for (const auto& c : cases) EXPECT_EQ(host::AspectOn4x3(c.w, c.h), c.aspect) << c.w << "x" << c.h;
}

TEST_F(Files, ScreenshotsAreTheScreensPixelsWithTheirShapeOrExactly5x6) {
  const auto screen = Picture(320, 200);
  ASSERT_TRUE(host::WriteScreenshot(sinks, dir / "raw.png", screen.data(), 320, 200, {}));
  const PngPicture raw = ReadPng(dir / "raw.png");
  EXPECT_EQ(raw.width, 320);
  EXPECT_EQ(raw.height, 200);
  EXPECT_EQ(raw.pixels, screen);
  ASSERT_TRUE(raw.pixelAspect);
  EXPECT_EQ(raw.pixelAspect->x, 6u);
  EXPECT_EQ(raw.pixelAspect->y, 5u);
  EXPECT_FALSE(raw.pixelAspect->perMetre);

  host::ScreenshotFile large;
  large.large = true;
  ASSERT_TRUE(host::WriteScreenshot(sinks, dir / "large.png", screen.data(), 320, 200, large));
  const PngPicture big = ReadPng(dir / "large.png");
  ASSERT_EQ(big.width, 1600);
  ASSERT_EQ(big.height, 1200);
  // Counted and checked once, so that a fault gives one failure and not up to 1,920,000. Each
  // screen pixel must be a block of 5x6: (1599, 1199) comes from column 319 of row 199.
  int wrong = 0;
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x)
      wrong += big.pixels[static_cast<std::size_t>(y) * 1600 + x] != screen[(y / 6) * 320 + x / 5];
  EXPECT_EQ(wrong, 0);

  // The text screen's copy is 4:3 too, by sharp scaling.
  const auto text = Picture(720, 400);
  // 1600 / 720 is no whole number, so there is no simple block to compare with and only the size
  // is checked.
  ASSERT_TRUE(host::WriteScreenshot(sinks, dir / "text.png", text.data(), 720, 400, large));
  const PngPicture textBig = ReadPng(dir / "text.png");
  EXPECT_EQ(textBig.width, 1600);
  EXPECT_EQ(textBig.height, 1200);
}

TEST_F(Files, AnExclusiveScreenshotNeverReplacesAFile) {
  std::ofstream(dir / "taken.png") << "keep me";
  const auto screen = Picture(320, 200);
  host::ScreenshotFile how;
  how.exclusive = true;
  std::string why;
  EXPECT_FALSE(host::WriteScreenshot(sinks, dir / "taken.png", screen.data(), 320, 200, how, &why));
  EXPECT_FALSE(why.empty());
  std::ifstream in(dir / "taken.png");
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
}

TEST_F(Files, CaptureNamesCountOnPastTheHighestOfTheirKind) {
  const fs::path folder = dir / "capture";
  struct Step {
    std::string suffix, expected;
  };
  // The folder is made on the first; each kind counts on its own; gaps are not filled.
  const Step steps[] = {
      {".png", "mirkalon_001.png"}, {".png", "mirkalon_002.png"}, {"_1600x1200.png", "mirkalon_001_1600x1200.png"},
      {".wav", "mirkalon_001.wav"}, {".png", "mirkalon_010.png"}, {".png", "mirkalon_011.png"},
  };
  for (const auto& step : steps) {
    // Numbers 003 to 008 stay free, yet the next name after 009 is 010.
    if (step.expected == "mirkalon_010.png") std::ofstream(folder / "mirkalon_009.png") << "x";
    std::string why;
    const auto file = host::NextCaptureFile(folder, "mirkalon", step.suffix, &why);
    ASSERT_TRUE(file) << why;
    EXPECT_EQ(file->filename().string(), step.expected);
    std::ofstream(*file) << "x";
  }
  // A name with more after its number is not a number of its own.
  std::ofstream(folder / "mirkalon_001.1.wav") << "x";
  EXPECT_EQ(host::NextCaptureFile(folder, "mirkalon", ".wav")->filename().string(), "mirkalon_002.wav");
  // Where no folder can be made there is no name.
  std::ofstream(dir / "plain") << "x";
  // "plain" is a file, so no folder can be made below it.
  std::string why;
  EXPECT_FALSE(host::NextCaptureFile(dir / "plain" / "sub", "mirkalon", ".png", &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
