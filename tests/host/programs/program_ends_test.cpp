// The built programs ended from outside (SIGTERM) or by a full disk: the exit path runs, and every
// capture file is complete, or cut at a valid point with one line that says so.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "tests/host/capture_helpers.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace {

using capture_test::Installed;
using capture_test::Probe;
using capture_test::ScratchDir;
using testing_pc::AssetsDir;
using testing_pc::MirkalonProgram;
using testing_pc::ProgramEnd;
using testing_pc::VelmorProgram;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `args`; with `fileLimit`, files it writes stop growing there as on a full disk; with
// `termAfter`, it gets a SIGTERM that long after its standard output first shows `ready`.
ProgramEnd RunProgram(std::vector<std::string> args, std::optional<std::uint64_t> fileLimit,
                      std::optional<std::chrono::milliseconds> termAfter, const std::string& ready = "") {
  testing_pc::ChildProgram child({.args = std::move(args), .fileSizeLimit = fileLimit});
  if (termAfter) {
    child.waitForOutput(ready, std::chrono::seconds(10));
    std::this_thread::sleep_for(*termAfter);
    child.signal(SIGTERM);
  }
  return child.wait();
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A finished WAV: its sizes count exactly the bytes in the file. Gives the data bytes.
std::uint32_t CheckWav(const fs::path& file) {
  const std::string b = ReadText(file);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(b[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
  };
  if (b.size() < 44) {
    ADD_FAILURE() << file << ": " << b.size() << " bytes";
    return 0;
  }
  EXPECT_EQ(b.substr(0, 4), "RIFF") << file;
  EXPECT_EQ(b.substr(36, 4), "data") << file;
  const std::uint32_t data = u32(40);
  EXPECT_EQ(b.size(), 44u + data + (data & 1)) << file;
  EXPECT_EQ(u32(4), b.size() - 8) << file;
  return data;
}

class ProgramEnds : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    SKIP_UNLESS_BUILT(MirkalonProgram());
    SKIP_UNLESS_BUILT(VelmorProgram());
  }
};

TEST_F(ProgramEnds, SigtermEndsThroughTheExitPathWithEveryCaptureComplete) {
  if (!Installed("ffmpeg") || !Installed("ffprobe")) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  // The intro with a video and a WAV, ended a while into the show.
  const ProgramEnd intro = RunProgram(
      {MirkalonProgram(), "--headless", "--dos-dir=" + AssetsDir().string(), "--until=600", "--video-size=320x240",
       "--video=" + (dir / "show.mp4").string(), "--wav=" + (dir / "show.wav").string()},
      std::nullopt, std::chrono::milliseconds(1500), "Soundblaster");
  EXPECT_TRUE(intro.exited(0)) << intro;
  EXPECT_NE(intro.out.find("¡Hasta la próxima demo!"), std::string::npos) << "the credits were not shown";
  EXPECT_GT(CheckWav(dir / "show.wav"), 2u * 22222);  // more than a second of the music
  const double pictures = std::stod("0" + Probe(dir / "show.mp4", "v:0", "nb_frames"));
  EXPECT_GT(pictures, 0);
  EXPECT_NEAR(std::stod("0" + Probe(dir / "show.mp4", "a:0", "duration")), pictures / 70.086, 0.05);
  EXPECT_FALSE(fs::exists(dir / ".show.mp4.pictures.mkv"));

  // The player rendering a song for ever.
  const ProgramEnd player =
      RunProgram({VelmorProgram(), "--loop", "--until=36000", "--wav=" + (dir / "song.wav").string(),
                  (AssetsDir() / "mirkalon.dat").string()},
                 std::nullopt, std::chrono::milliseconds(300), "Playing");
  EXPECT_TRUE(player.exited(0)) << player;
  EXPECT_GT(CheckWav(dir / "song.wav"), 0u);
}

TEST_F(ProgramEnds, AFullDiskStopsTheRecordingWithOneLineAndTheShowGoesOn) {
  const std::uint64_t limit = 300 * 1024;
  const ProgramEnd intro = RunProgram({MirkalonProgram(), "--headless", "--dos-dir=" + AssetsDir().string(),
                                       "--until=20", "--key-at=15", "--wav=" + (dir / "show.wav").string()},
                                      limit, std::nullopt);
  EXPECT_TRUE(intro.exited(1)) << intro;  // the show went on, but its recording is not whole
  EXPECT_NE(intro.out.find("¡Hasta la próxima demo!"), std::string::npos) << "the show did not go on";
  EXPECT_EQ(Count(intro.err, "show.wav: cannot write (File too large); the recording stops there and the file holds"),
            1u)
      << intro.err;
  const std::uint32_t kept = CheckWav(dir / "show.wav");
  EXPECT_GT(kept, limit - 44 - 8192);  // all but what stdio held when the limit came
  EXPECT_LE(kept, limit - 44);

  // For the player the recording is the whole job: cut short, it is not a success.
  const ProgramEnd player =
      RunProgram({VelmorProgram(), "--wav=" + (dir / "song.wav").string(), (AssetsDir() / "mirkalon.dat").string()},
                 limit, std::nullopt);
  EXPECT_TRUE(player.exited(1)) << player;
  EXPECT_EQ(Count(player.err, "song.wav: cannot write (File too large)"), 1u) << player.err;
  EXPECT_LE(CheckWav(dir / "song.wav"), limit - 44);

  if (!Installed("ffmpeg")) return;
  // A video's sound and pictures go through parts of their own first: the line comes when they
  // stop, and the end of the show says what is kept.
  const ProgramEnd video = RunProgram({MirkalonProgram(), "--headless", "--dos-dir=" + AssetsDir().string(),
                                       "--until=10", "--video-size=320x240", "--video=" + (dir / "show.mp4").string()},
                                      limit, std::nullopt);
  EXPECT_TRUE(video.exited(1)) << video;
  EXPECT_EQ(Count(video.err, "; the recording stops here, and what it holds is kept when the show ends"), 1u)
      << video.err;
  EXPECT_EQ(Count(video.err, "show.mp4 is not complete: "), 1u) << video.err;
  // Its parts and its temporary file have no names: none stays behind, whatever was kept.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "show.wav" || name == "song.wav" || name == "show.mp4") << name;
  }
}

TEST_F(ProgramEnds, AModuleThatCannotBeLoadedLeavesNoEmptyRecording) {
  std::ofstream(dir / "not.mod") << std::string(2000, 'x');
  const ProgramEnd player =
      RunProgram({VelmorProgram(), "--wav=" + (dir / "song.wav").string(), (dir / "not.mod").string()}, std::nullopt,
                 std::nullopt);
  EXPECT_TRUE(player.exited(1)) << player;
  EXPECT_NE(player.err.find("not.mod: not a module"), std::string::npos) << player.err;
  EXPECT_FALSE(fs::exists(dir / "song.wav"));
}

}  // namespace
