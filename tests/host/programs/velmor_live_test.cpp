// velmor playing live, through SDL's disk audio driver: the speakers' stream lands in a file of
// the test's, in real time, so what --volume and --audio-latency do to it can be measured; and its
// keys on a terminal of its own, read back from the status line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>

#include "tests/host/capture_helpers.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace {

using capture_test::ScratchDir;
using testing_pc::AssetsDir;
using testing_pc::VelmorProgram;
namespace fs = std::filesystem;

class VelmorLive : public ScratchDir {
 protected:
  struct Played {
    double rms = 0;         // of the speakers' stream after its first half second
    double latencyMs = -1;  // as --stats says
    testing_pc::ProgramEnd end;
  };
  Played play(std::vector<std::string> options) {
    const fs::path stream = dir / "speakers.raw";
    fs::remove(stream);
    testing_pc::ProgramRun run;
    run.args = {VelmorProgram().string(), "--until=1.2", "--stats"};
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.args.push_back((AssetsDir() / "mirkalon.dat").string());
    run.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", stream.string()}};
    run.timeout = std::chrono::seconds(30);
    Played p;
    p.end = testing_pc::RunProgram(run);
    std::ifstream in(stream, std::ios::binary);
    std::vector<float> samples;
    for (float v; in.read(reinterpret_cast<char*>(&v), sizeof v);) samples.push_back(v);
    // 32000 Hz stereo floats on a timed driver.
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 32000; i < samples.size(); ++i, ++n) sum += samples[i] * samples[i];
    p.rms = n ? std::sqrt(sum / static_cast<double>(n)) : -1;
    std::smatch m;
    static const std::regex latency("latency ([0-9.]+) ms");
    if (std::regex_search(p.end.out, m, latency)) p.latencyMs = std::stod(m[1]);
    return p;
  }
};

TEST_F(VelmorLive, VolumeAndLatencyReachTheSpeakers) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  const Played normal = play({});
  ASSERT_TRUE(normal.end.exited(0)) << normal.end;
  ASSERT_GT(normal.rms, 0.001) << "no music reached the speakers";
  const Played silent = play({"--volume=0"});
  ASSERT_TRUE(silent.end.exited(0)) << silent.end;
  EXPECT_EQ(silent.rms, 0.0);
  const Played loud = play({"--volume=300"});
  EXPECT_GT(loud.rms, 2 * normal.rms);
  // The speakers are told what the card played about the latency later. On a loaded machine an
  // underrun adds to both runs alike, so the two are compared with each other (40 ms against 300).
  const Played late = play({"--audio-latency=300"});
  ASSERT_TRUE(late.end.exited(0)) << late.end;
  ASSERT_GT(normal.latencyMs, 0) << normal.end.out;
  EXPECT_GT(late.latencyMs - normal.latencyMs, 150) << normal.end.out << late.end.out;
}

// velmor with its keys and its screen on a terminal of the test's (standard input and error), the
// speakers on SDL's disk driver: keys are typed and the terminal's text is read back as it comes.
class KeysOnATerminal {
 public:
  explicit KeysOnATerminal(const fs::path& dir) {
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 30;
    int side = -1;
    if (::openpty(&terminal_, &side, nullptr, nullptr, &size) != 0) return;
    const std::string program = VelmorProgram().string(), song = (AssetsDir() / "mirkalon.dat").string();
    const std::string stream = "SDL_DISKAUDIOFILE=" + (dir / "speakers.raw").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(side, TIOCSCTTY, 0);
      const int none = ::open("/dev/null", O_WRONLY);
      ::dup2(side, STDIN_FILENO);
      ::dup2(none, STDOUT_FILENO);
      ::dup2(side, STDERR_FILENO);
      ::setenv("SDL_AUDIODRIVER", "disk", 1);
      ::putenv(const_cast<char*>(stream.c_str()));
      ::execl(program.c_str(), program.c_str(), song.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(side);
  }
  ~KeysOnATerminal() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) ::close(terminal_);
  }

  void type(const std::string& keys) {
    ASSERT_EQ(::write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    since_ = shown_.size();
  }
  // The first status line drawn since the last keys typed that `wanted` accepts, or empty after
  // 20 s without one.
  template <class Wanted>
  std::string statusLine(Wanted wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::size_t looked = since_;;) {
      for (std::size_t at; (at = shown_.find("pos ", looked)) != std::string::npos;) {
        const std::size_t stop = shown_.find_first_of("\r\n\x1b", at);
        if (stop == std::string::npos) break;
        const std::string line = shown_.substr(at, stop - at);
        looked = stop;
        if (wanted(line)) return line;
      }
      if (std::chrono::steady_clock::now() > end || !read()) return {};
    }
  }
  int wait() {
    while (read()) {
    }
    int status = -1;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }
  const std::string& shown() const { return shown_; }

 private:
  bool read() {
    pollfd fd{terminal_, POLLIN, 0};
    if (::poll(&fd, 1, 20'000) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(terminal_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int terminal_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string shown_;
  std::size_t since_ = 0;
};

int Volume(const std::string& status) {
  std::smatch m;
  static const std::regex volume("vol +([0-9]+)/31");
  return std::regex_search(status, m, volume) ? std::stoi(m[1]) : -1;
}

// Each key shows what it did on the status line at once; paused, a key resumes with what it does.
TEST_F(VelmorLive, KeysShowWhatTheyDidAndAKeyWhilePausedResumes) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  KeysOnATerminal velmor(dir);
  const std::string first = velmor.statusLine([](const std::string&) { return true; });
  ASSERT_FALSE(first.empty()) << velmor.shown();
  const int volume = Volume(first);
  ASSERT_GT(volume, 1) << first;
  velmor.type("l");
  EXPECT_FALSE(velmor.statusLine([](const std::string& s) { return s.find("loop on") != std::string::npos; }).empty())
      << velmor.shown();
  velmor.type(" ");
  const std::string paused =
      velmor.statusLine([](const std::string& s) { return s.find("paused") != std::string::npos; });
  ASSERT_FALSE(paused.empty()) << velmor.shown();
  EXPECT_NE(paused.find("pos "), std::string::npos) << "the position stays in sight: " << paused;
  velmor.type("-");
  const std::string softer = velmor.statusLine([&](const std::string& s) { return Volume(s) >= 0 && Volume(s) < volume; });
  ASSERT_FALSE(softer.empty()) << velmor.shown();
  EXPECT_EQ(softer.find("paused"), std::string::npos) << softer;
  velmor.type("q");
  const int status = velmor.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The key help, once, fits the smallest terminal.
  const std::string& shown = velmor.shown();
  const std::size_t help = shown.find("keys: ");
  ASSERT_NE(help, std::string::npos) << shown;
  EXPECT_EQ(shown.find("keys: ", help + 1), std::string::npos) << shown;
  EXPECT_LE(shown.find_first_of("\r\n", help) - help, 80u) << shown;
}

}  // namespace
