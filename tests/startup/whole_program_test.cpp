// The intro run as a user runs it: its executable, headless, with scripted keys. Its first scene
// frame is held against a golden PNG; the comment above that test says how to remake it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "startup/credits.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"
#include "video/pictures.hpp"

namespace {

namespace fs = std::filesystem;
using testing_pc::MirkalonProgram;
using testing_pc::ProgramEnd;

// The intro headless on its own assets, with `arguments` after those.
ProgramEnd RunIntro(std::vector<std::string> arguments) {
  std::vector<std::string> args = {MirkalonProgram(), "--headless", "--dos-dir=" + testing_pc::AssetsDir().string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return testing_pc::RunProgram({.args = std::move(args)});
}

class WholeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("mirkalon-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    SKIP_UNLESS_BUILT(MirkalonProgram());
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

TEST_F(WholeProgram, KeyDuringTheTitleEndsThroughTheCreditsWithFrames) {
  const ProgramEnd run = RunIntro({"--key-at=3", "--frames=" + dir.string()});
  EXPECT_TRUE(run.exited(0)) << run;
  const auto frames = Frames(dir);
  // Start-up in text mode (about one second), then three seconds of title and the fade-out.
  EXPECT_GT(frames.size(), 200u);
  // The credits close standard output, in order, after the start-up lines. The mirror turns
  // code page 437 into UTF-8, so lines with letters above 127 are left to the console tests.
  std::size_t at = 0;
  for (std::string_view line : CreditsLines) {
    if (line.empty() ||
        std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }))
      continue;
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
  for (const fs::path& folder : {a, b}) {
    const ProgramEnd run = RunIntro({"--key-at=8", "--frames=" + folder.string()});
    ASSERT_TRUE(run.exited(0)) << run;
  }
  const auto fa = Frames(a), fb = Frames(b);
  ASSERT_EQ(fa.size(), fb.size());
  ASSERT_FALSE(fa.empty());
  for (std::size_t i = 0; i < fa.size(); ++i) {
    ASSERT_EQ(fa[i].filename(), fb[i].filename());
    ASSERT_EQ(Bytes(fa[i]), Bytes(fb[i])) << fa[i].filename();
  }
}

// The scene's first frame is the golden frame, tests/effects/golden/first_scene_frame.png: the frame
// this test found when the file was made. After a change meant to alter that frame, remake it with
//   MIRKALON_UPDATE_GOLDEN=1 build/tests/startup/startup_tests --gtest_filter='WholeProgram.FirstSceneFrame*'
// (in your build folder) and look at the new picture before committing it.
TEST_F(WholeProgram, FirstSceneFrameIsTheGoldenFrame) {
  const fs::path golden = testing_pc::SourceDir() / "tests/effects/golden/first_scene_frame.png";
  // The title gives way at row 49 of the song, about six seconds in; by 12 s the scene runs.
  const ProgramEnd run = RunIntro({"--key-at=12", "--frames=" + dir.string()});
  ASSERT_TRUE(run.exited(0)) << run;

  // The background alone, faded in: its pixels in its own palette, widened as the DAC shows them.
  const std::uint8_t* palette = PicturePalette(BackgroundPicture);
  auto eight = [](std::uint8_t v) { return std::uint32_t((v << 2) | (v >> 4)); };
  std::vector<std::uint32_t> background(PicturePixelBytes);
  for (std::size_t i = 0; i < background.size(); ++i) {
    const std::uint8_t* entry = palette + 3 * PicturePixels(BackgroundPicture)[i];
    background[i] = eight(entry[0]) << 16 | eight(entry[1]) << 8 | eight(entry[2]);
  }

  // The first shown frame that is more than the faded-in background.
  bool sawBackground = false;
  for (const auto& file : Frames(dir)) {
    const testing_pc::PngPicture picture = testing_pc::ReadPng(file);
    if (picture.width != 320 || picture.height != 200) continue;
    if (picture.pixels == background) {
      sawBackground = true;
      continue;
    }
    if (!sawBackground) continue;
    if (std::getenv("MIRKALON_UPDATE_GOLDEN")) {
      const fs::path made = golden.string() + ".new";
      fs::copy_file(file, made, fs::copy_options::overwrite_existing);
      fs::rename(made, golden);
      GTEST_SKIP() << "wrote " << golden << " from " << file.filename();
    }
    const testing_pc::PngPicture expected = testing_pc::ReadPng(golden);
    ASSERT_EQ(expected.pixels.size(), picture.pixels.size()) << golden;
    const auto differing =
        std::inner_product(picture.pixels.begin(), picture.pixels.end(), expected.pixels.begin(), 0, std::plus<>(),
                           [](std::uint32_t a, std::uint32_t b) { return a != b ? 1 : 0; });
    EXPECT_EQ(differing, 0) << "first scene frame " << file.filename() << " differs from " << golden << " in "
                            << differing << " pixels";
    return;
  }
  FAIL() << "no scene frame after the background faded in";
}

}  // namespace
