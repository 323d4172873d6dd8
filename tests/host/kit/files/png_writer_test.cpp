// The kit's PNG writer, read back by libpng: every pixel as given, at either setting (a frame
// folder's fast one, a screenshot's smaller one), the pixel shape in pHYs only when asked, the
// same bytes each time; and its files go through the safe output.
#include "host/kit/files/png_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "tests/support/png_reader.hpp"

namespace {

namespace fs = std::filesystem;

class PngFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("png_writer_" + std::to_string(::getpid()) + "_" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// Noise, flat runs and repeated rows, as screens have them, so every filter and match is met.
std::vector<std::uint32_t> Picture(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto& v = p[static_cast<std::size_t>(y) * w + x];
      if (y % 7 == 3 && y > 0)
        v = p[static_cast<std::size_t>(y - 1) * w + x];
      else if (x < w / 3)
        v = 0x102030;
      else
        v = random() & 0xFFFFFF;
    }
  return p;
}

TEST_F(PngFiles, EveryPixelComesBackWithItsShapeOnlyWhenAsked) {
  struct Case {
    int w, h;
    bool fast;
    std::optional<host::PixelAspect> aspect;
  };
  const Case cases[] = {
      {1, 1, false, std::nullopt},           {320, 200, true, host::PixelAspect{6, 5}},
      {320, 200, false, host::PixelAspect{6, 5}}, {720, 400, false, host::PixelAspect{27, 20}},
      {1600, 1200, false, host::PixelAspect{1, 1}}, {37, 5, true, std::nullopt},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    const auto pixels = Picture(c.w, c.h, seed++);
    host::PngOptions how;
    how.fast = c.fast;
    how.aspect = c.aspect;
    const fs::path file = dir / ("p" + std::to_string(seed) + ".png");
    std::string why;
    ASSERT_TRUE(host::WritePng(file, pixels.data(), c.w, c.h, &why, how)) << why;
    const testing_pc::PngPicture png = testing_pc::ReadPng(file);
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.fast ? " fast" : "");
    EXPECT_EQ(png.width, c.w) << name;
    EXPECT_EQ(png.height, c.h) << name;
    EXPECT_EQ(png.bitDepth, 8) << name;
    EXPECT_EQ(png.pixels, pixels) << name;
    ASSERT_EQ(png.pixelAspect.has_value(), c.aspect.has_value()) << name;
    if (c.aspect) {
      EXPECT_EQ(png.pixelAspect->x, c.aspect->x) << name;
      EXPECT_EQ(png.pixelAspect->y, c.aspect->y) << name;
      EXPECT_FALSE(png.pixelAspect->perMetre) << name;
    }
  }
}

// The page and the native programs are compared by their files' bytes: nothing in them may come
// from where the encoder's memory lay.
TEST_F(PngFiles, TheSamePictureGivesTheSameBytesAtEitherSetting) {
  const auto pixels = Picture(320, 200, 7);
  for (const bool fast : {true, false}) {
    host::PngOptions how;
    how.fast = fast;
    how.aspect = host::PixelAspect{6, 5};
    const auto a = host::EncodePng(pixels.data(), 320, 200, how);
    std::vector<std::uint8_t> in_between(1 << 20, 0xA5);  // the second encoding's memory lies elsewhere
    const auto b = host::EncodePng(pixels.data(), 320, 200, how);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b) << (fast ? "fast" : "smallest");
  }
}

TEST_F(PngFiles, AnIncompletePictureGoesBesideAFileThatWasThere) {
  std::ofstream(dir / "shot.png") << "keep me";
  const auto pixels = Picture(8, 8, 3);
  fs::path kept;
  host::PngOptions how;
  how.incomplete = true;
  how.keptAs = &kept;
  std::string why;
  ASSERT_TRUE(host::WritePng(dir / "shot.png", pixels.data(), 8, 8, &why, how)) << why;
  EXPECT_NE(kept, dir / "shot.png");
  EXPECT_EQ(testing_pc::ReadPng(kept).pixels, pixels);
  std::ifstream in(dir / "shot.png");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

}  // namespace
