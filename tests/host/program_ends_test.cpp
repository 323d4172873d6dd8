// The built programs ended from outside (SIGTERM) or by a full disk: the exit path runs, and every
// capture file is complete, or cut at a valid point with one line that says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "tests/host/capture_helpers.hpp"

#if defined(MIRKALON_PROGRAM) && defined(VELMOR_PROGRAM)
namespace {

using capture_test::Installed;
using capture_test::Probe;
using capture_test::ScratchDir;
namespace fs = std::filesystem;

struct Ended {
  int code = -1;
  std::string out, err;
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `args` with standard output and error into files of `dir`; with `fileLimit`, files it
// writes stop growing there as on a full disk; with `termAfter`, it gets a SIGTERM that long
// after its standard output first shows `ready`.
Ended RunProgram(const fs::path& dir, std::vector<std::string> args, std::optional<rlim_t> fileLimit,
                 std::optional<std::chrono::milliseconds> termAfter, const std::string& ready = "") {
  const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    if (fileLimit) {
      const rlimit limit{*fileLimit, *fileLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::freopen(out.c_str(), "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Ended e;
  if (child < 0) return e;
  if (termAfter) {
    for (int i = 0; i < 1000 && ReadText(out).find(ready) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(*termAfter);
    ::kill(child, SIGTERM);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  e.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  e.out = ReadText(out);
  e.err = ReadText(err);
  return e;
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

class ProgramEnds : public ScratchDir {};

TEST_F(ProgramEnds, SigtermEndsThroughTheExitPathWithEveryCaptureComplete) {
  if (!Installed("ffmpeg") || !Installed("ffprobe")) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  // The intro with a video and a WAV, ended a while into the show.
  const Ended intro = RunProgram(dir,
                          {MIRKALON_PROGRAM, "--headless", std::string("--dos-dir=") + MIRKALON_ASSETS, "--until=600",
                           "--video-size=320x240", "--video=" + (dir / "show.mp4").string(),
                           "--wav=" + (dir / "show.wav").string()},
                          std::nullopt, std::chrono::milliseconds(1500), "Soundblaster");
  EXPECT_EQ(intro.code, 0) << intro.err;
  EXPECT_NE(intro.out.find("¡Hasta la próxima demo!"), std::string::npos) << "the credits were not shown";
  EXPECT_GT(CheckWav(dir / "show.wav"), 2u * 22222);  // more than a second of the music
  const double pictures = std::stod("0" + Probe(dir / "show.mp4", "v:0", "nb_frames"));
  EXPECT_GT(pictures, 0);
  EXPECT_NEAR(std::stod("0" + Probe(dir / "show.mp4", "a:0", "duration")), pictures / 70.086, 0.05);
  EXPECT_FALSE(fs::exists(dir / ".show.mp4.pictures.mkv"));

  // The player rendering a song for ever.
  const Ended player = RunProgram(dir,
                           {VELMOR_PROGRAM, "--loop", "--until=36000", "--wav=" + (dir / "song.wav").string(),
                            std::string(MIRKALON_ASSETS) + "/mirkalon.dat"},
                           std::nullopt, std::chrono::milliseconds(300), "Playing");
  EXPECT_EQ(player.code, 0) << player.err;
  EXPECT_GT(CheckWav(dir / "song.wav"), 0u);
}

TEST_F(ProgramEnds, AFullDiskStopsTheRecordingWithOneLineAndTheShowGoesOn) {
  const rlim_t limit = 300 * 1024;
  const Ended intro =
      RunProgram(dir,
          {MIRKALON_PROGRAM, "--headless", std::string("--dos-dir=") + MIRKALON_ASSETS, "--until=20", "--key-at=15",
           "--wav=" + (dir / "show.wav").string()},
          limit, std::nullopt);
  EXPECT_EQ(intro.code, 1) << intro.err;  // the show went on, but its recording is not whole
  EXPECT_NE(intro.out.find("¡Hasta la próxima demo!"), std::string::npos) << "the show did not go on";
  EXPECT_EQ(Count(intro.err, "show.wav: cannot write (File too large); the recording stops there and the file holds"),
            1u)
      << intro.err;
  const std::uint32_t kept = CheckWav(dir / "show.wav");
  EXPECT_GT(kept, limit - 44 - 8192);  // all but what stdio held when the limit came
  EXPECT_LE(kept, limit - 44);

  // For the player the recording is the whole job: cut short, it is not a success.
  const Ended player =
      RunProgram(dir, {VELMOR_PROGRAM, "--wav=" + (dir / "song.wav").string(), std::string(MIRKALON_ASSETS) + "/mirkalon.dat"},
          limit, std::nullopt);
  EXPECT_EQ(player.code, 1);
  EXPECT_EQ(Count(player.err, "song.wav: cannot write (File too large)"), 1u) << player.err;
  EXPECT_LE(CheckWav(dir / "song.wav"), limit - 44);

  if (!Installed("ffmpeg")) return;
  // A video's sound and pictures go through files of their own first: the line comes when they
  // stop, and the end of the show says what is kept.
  const Ended video =
      RunProgram(dir,
          {MIRKALON_PROGRAM, "--headless", std::string("--dos-dir=") + MIRKALON_ASSETS, "--until=10",
           "--video-size=320x240", "--video=" + (dir / "show.mp4").string()},
          limit, std::nullopt);
  EXPECT_EQ(video.code, 1) << video.err;
  EXPECT_EQ(Count(video.err, "; the recording stops here, and what it holds is kept when the show ends"), 1u)
      << video.err;
  EXPECT_EQ(Count(video.err, "show.mp4 is not complete: "), 1u) << video.err;
  EXPECT_TRUE(fs::exists(dir / ".show.mp4.sound.wav"));
}

TEST_F(ProgramEnds, AModuleThatCannotBeLoadedLeavesNoEmptyRecording) {
  std::ofstream(dir / "not.mod") << std::string(2000, 'x');
  const Ended player = RunProgram(
      dir, {VELMOR_PROGRAM, "--wav=" + (dir / "song.wav").string(), (dir / "not.mod").string()}, std::nullopt,
      std::nullopt);
  EXPECT_EQ(player.code, 1);
  EXPECT_NE(player.out.find("is not a module"), std::string::npos) << player.out;
  EXPECT_FALSE(fs::exists(dir / "song.wav"));
}

}  // namespace
#endif
