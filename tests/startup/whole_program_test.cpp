// The intro run as a user runs it: its executable, headless, with scripted keys.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sys/wait.h>

#include "startup/credits.hpp"
#include "tests/effects/expected_frame.hpp"
#include "tests/support/fresh_machine.hpp"

#ifdef MIRKALON_BINARY

namespace {

namespace fs = std::filesystem;

struct IntroRun {
  int exitCode = -1;
  std::string out;
};

IntroRun RunIntro(const std::string& arguments) {
  const std::string command = std::string(MIRKALON_BINARY) + " --headless --dos-dir=" ASSETS_DIR " " + arguments + " 2>&1";
  IntroRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class WholeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("mirkalon-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<fs::path> Frames(const fs::path& folder) const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".png") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  fs::path dir;
};

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// 0x00RRGGBB pixels of an 8-bit RGB PNG, or empty.
std::vector<std::uint32_t> ReadRgbPng(const fs::path& file, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::uint32_t> pixels;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return pixels;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return pixels;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) pixels.push_back((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
  return pixels;
}

TEST_F(WholeProgram, KeyDuringTheTitleEndsThroughTheCreditsWithFrames) {
  const IntroRun run = RunIntro("--key-at=3 --frames=" + dir.string());
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const auto frames = Frames(dir);
  // Start-up in text mode (about one second), then three seconds of title and the fade-out.
  EXPECT_GT(frames.size(), 200u);
  // The credits close standard output, in order, after the start-up lines. The mirror turns
  // code page 437 into UTF-8, so lines with letters above 127 are left to the console tests.
  std::size_t at = 0;
  for (std::string_view line : CreditsLines) {
    if (line.empty() || std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) > 127; })) continue;
    const std::size_t found = run.out.find(std::string(line) + "\n", at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + line.size();
  }
  EXPECT_NE(run.out.find("Testing System-Speed, please wait ..."), std::string::npos);
  EXPECT_LT(run.out.find("Soundblaster"), run.out.find("-*M*I*R*K*A*L*O*N*-"));
}

TEST_F(WholeProgram, TwoRunsShowIdenticalFrames) {
  const fs::path a = dir / "a", b = dir / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  ASSERT_EQ(RunIntro("--key-at=8 --frames=" + a.string()).exitCode, 0);
  ASSERT_EQ(RunIntro("--key-at=8 --frames=" + b.string()).exitCode, 0);
  const auto fa = Frames(a), fb = Frames(b);
  ASSERT_EQ(fa.size(), fb.size());
  ASSERT_FALSE(fa.empty());
  for (std::size_t i = 0; i < fa.size(); ++i) {
    ASSERT_EQ(fa[i].filename(), fb[i].filename());
    ASSERT_EQ(Bytes(fa[i]), Bytes(fb[i])) << fa[i].filename();
  }
}

TEST_F(WholeProgram, FirstSceneFrameIsBuiltFromItsDocumentedPieces) {
  // The title gives way at row 49 of the song, about six seconds in; by 12 s the scene runs.
  ASSERT_EQ(RunIntro("--key-at=12 --frames=" + dir.string()).exitCode, 0);

  // The same frame made here from the background, the balls' first turn and the scroller's
  // first step, in the scene's own palette.
  testing_pc::FreshMachine m;
  const std::vector<std::uint8_t> indices = effects_test::ExpectedFirstFrame();
  const auto& dac = m->vga().dac();
  auto rgb = [&](std::uint8_t i) {
    auto eight = [](std::uint8_t v) { return std::uint32_t((v << 2) | (v >> 4)); };
    return (eight(dac[i * 3]) << 16) | (eight(dac[i * 3 + 1]) << 8) | eight(dac[i * 3 + 2]);
  };
  std::vector<std::uint32_t> expected(indices.size()), background(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    expected[i] = rgb(indices[i]);
    background[i] = rgb(PicturePixels(BackgroundPicture)[i]);
  }

  // The first shown frame that is more than the faded-in background must be that frame.
  bool sawBackground = false;
  for (const auto& file : Frames(dir)) {
    int w = 0, h = 0;
    const auto pixels = ReadRgbPng(file, w, h);
    if (w != 320 || h != 200) continue;
    if (pixels == background) {
      sawBackground = true;
      continue;
    }
    if (!sawBackground) continue;
    const auto differing = std::inner_product(pixels.begin(), pixels.end(), expected.begin(), 0, std::plus<>(),
                                              [](std::uint32_t a, std::uint32_t b) { return a != b ? 1 : 0; });
    EXPECT_EQ(differing, 0) << "first scene frame " << file.filename() << " differs in " << differing << " pixels";
    return;
  }
  FAIL() << "no scene frame after the background faded in";
}

}  // namespace

#endif
