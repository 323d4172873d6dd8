// velmor --jobs: several modules rendered into files at once give the files one after another
// gives, say each as it finishes, and name each module that fails while the others are written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/module_builder.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace testing_pc {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = Bytes(entry.path());
  return files;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Real modules: the intro's song, and a few of a game's when that is installed; and a built one.
std::vector<std::string> Modules(const fs::path& dir) {
  fs::create_directories(dir / "songs");
  std::vector<std::string> modules;
  fs::copy_file(AssetsDir() / "mirkalon.dat", dir / "songs" / "mirkalon.mod");
  modules.push_back((dir / "songs" / "mirkalon.mod").string());
  const fs::path game = "/usr/share/games/tecnoballz/musics";
  for (const char* name : {"high-score.mod", "gardien-go.mod"})
    if (fs::exists(game / name)) modules.push_back((game / name).string());
  modules.push_back(Playable().writeTo(dir / "songs" / "built.mod").string());
  return modules;
}

ProgramEnd Velmor(std::vector<std::string> args, const std::vector<std::string>& modules) {
  ProgramRun run;
  run.args = {VelmorProgram().string()};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.args.insert(run.args.end(), modules.begin(), modules.end());
  run.timeout = std::chrono::seconds(60);
  return RunProgram(run);
}

TEST(VelmorJobs, FilesAreByteForByteThoseOfOneAfterAnotherAndEachIsSaidAsItFinishes) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  const std::vector<std::string> modules = Modules(dir.path());
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "three");
  const ProgramEnd one =
      Velmor({"--jobs=1", "--wav=" + (dir / "one/").string(), "--audio=" + (dir / "one/").string()}, modules);
  ASSERT_TRUE(one.exited(0)) << one;
  const ProgramEnd three =
      Velmor({"--jobs=3", "--wav=" + (dir / "three/").string(), "--audio=" + (dir / "three/").string()}, modules);
  ASSERT_TRUE(three.exited(0)) << three;

  const auto alone = Files(dir / "one");
  const auto together = Files(dir / "three");
  ASSERT_EQ(alone.size(), 2 * modules.size());
  ASSERT_EQ(together.size(), alone.size());
  for (const auto& [name, bytes] : alone) {
    ASSERT_TRUE(together.contains(name)) << name;
    EXPECT_GT(bytes.size(), 1000u) << name;
    EXPECT_TRUE(together.at(name) == bytes) << name << " differs";
  }

  // One line per module, counted in the order they finished, naming its files.
  const std::vector<std::string> lines = Lines(three.out);
  ASSERT_EQ(lines.size(), modules.size()) << three.out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i].starts_with(std::to_string(i + 1) + "/" + std::to_string(modules.size()) + " "))
        << lines[i];
  for (const std::string& module : modules) {
    const std::string name = fs::path(module).stem().string();
    const std::string files = (dir / "three" / (name + ".wav")).string() + ", " +
                              (dir / "three" / (name + ".flac")).string() + " (" + module + ", ";
    EXPECT_EQ(Count(three.out, files), 1u) << files << "\n" << three.out;
  }
  // Not a terminal: no bar.
  EXPECT_EQ(three.err.find('\r'), std::string::npos) << three.err;
  EXPECT_EQ(three.err, "");
}

TEST(VelmorJobs, EachFailureIsNamedTheOthersAreWrittenAndTheExitCodeIsOne) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  fs::create_directories(dir / "out");
  const std::string xm = (dir / "tune.mod").string();
  ModuleBuilder::WriteBytes(xm, {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l', 'e', ':', ' ',
                                 'x', 'm', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string missing = (dir / "missing.mod").string();
  const std::string folder = (dir / "folder.mod").string();
  fs::create_directories(folder);
  const std::string built = Playable().writeTo(dir / "built.mod").string();
  const std::string song = (dir / "song.mod").string();
  fs::copy_file(AssetsDir() / "mirkalon.dat", song);

  const ProgramEnd end = Velmor({"--jobs=2", "--audio=" + (dir / "out/").string()}, {built, xm, missing, folder, song});
  EXPECT_TRUE(end.exited(1)) << end;
  for (const std::string& line :
       {"velmor: " + xm + ": this is an XM module; velmor plays MOD files\n",
        "velmor: " + missing + ": No such file or directory\n", "velmor: " + folder + ": is a directory, not a module file\n",
        "velmor: 3 of 5 modules not rendered: " + xm + ", " + missing + ", " + folder + "\n"})
    EXPECT_EQ(Count(end.err, line), 1u) << line << "\nstandard error:\n" << end.err;
  // The two that play are written whole, and nothing else is in the folder.
  const auto files = Files(dir / "out");
  EXPECT_EQ(files.size(), 2u);
  for (const char* name : {"built.flac", "song.flac"}) {
    ASSERT_TRUE(files.contains(name)) << name;
    EXPECT_TRUE(files.at(name).starts_with("fLaC")) << name;
  }
  EXPECT_EQ(Lines(end.out).size(), 2u) << end.out;
}

TEST(VelmorJobs, AFileThatCannotBeWrittenWholeKeepsTheOldOneAndTheOthersAreWritten) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  fs::create_directories(dir / "out");
  // A short song fits under the limit; the intro's song does not.
  const std::string shortSong = ModuleBuilder(Playable()).order({0}).writeTo(dir / "short.mod").string();
  const std::string longSong = (dir / "long.mod").string();
  fs::copy_file(AssetsDir() / "mirkalon.dat", longSong);
  std::ofstream(dir / "out" / "long.wav") << "the user's own";

  ProgramRun run;
  run.args = {VelmorProgram().string(), "--jobs=2", "--wav=" + (dir / "out/").string(), longSong, shortSong};
  run.fileSizeLimit = 512 * 1024;
  run.timeout = std::chrono::seconds(60);
  const ProgramEnd end = RunProgram(run);
  EXPECT_TRUE(end.exited(1)) << end;
  const std::string named = "velmor: " + (dir / "out" / "long.wav").string() + ": cannot write (File too large)";
  EXPECT_EQ(Count(end.err, named), 1u) << end.err;
  EXPECT_EQ(Count(end.err, "velmor: 1 of 2 modules not rendered: " + longSong + "\n"), 1u) << end.err;
  EXPECT_EQ(Bytes(dir / "out" / "long.wav"), "the user's own");
  EXPECT_TRUE(Bytes(dir / "out" / "long.incomplete.wav").starts_with("RIFF"));
  EXPECT_TRUE(Bytes(dir / "out" / "short.wav").starts_with("RIFF"));
  EXPECT_EQ(Files(dir / "out").size(), 3u);
}

// velmor with its standard error on a terminal of its own, 100 columns wide: what the terminal
// showed, what went to standard output, and how it ended.
struct OnTerminal {
  std::string shown, out;
  int status = -1;
};
OnTerminal RunWithATerminal(std::vector<std::string> args) {
  OnTerminal run;
  int terminal = -1, side = -1;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  if (::openpty(&terminal, &side, nullptr, nullptr, &size) != 0) return run;
  int out[2];
  if (::pipe(out) != 0) return run;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int none = ::open("/dev/null", O_RDONLY);
    ::dup2(none, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(side, STDERR_FILENO);
    for (int fd : {none, out[0], out[1], side, terminal}) ::close(fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(side);
  ::close(out[1]);
  // Both ends are read as they come, until the terminal's other side and the pipe are closed.
  pollfd fds[2] = {{terminal, POLLIN, 0}, {out[0], POLLIN, 0}};
  std::string* into[2] = {&run.shown, &run.out};
  for (int open = 2; open > 0 && ::poll(fds, 2, 60'000) > 0;)
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  ::waitpid(pid, &run.status, 0);
  return run;
}

TEST(VelmorJobs, ATerminalGetsTheBarAndStandardOutputTheLines) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  fs::create_directories(dir / "out");
  std::vector<std::string> args = {VelmorProgram().string(), "--jobs=2", "--audio=" + (dir / "out/").string()};
  for (const char* name : {"a.mod", "b.mod", "c.mod"}) args.push_back(Playable().writeTo(dir / name).string());
  const OnTerminal run = RunWithATerminal(args);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.shown;
  EXPECT_NE(run.shown.find("\r["), std::string::npos) << run.shown;
  EXPECT_NE(run.shown.find("/3  "), std::string::npos) << run.shown;
  EXPECT_TRUE(run.shown.ends_with("\r\x1b[K")) << run.shown;  // taken away at the end
  // Each drawing of the bar fits the terminal's width.
  std::istringstream drawings(run.shown);
  for (std::string drawn; std::getline(drawings, drawn, '\r');) {
    if (drawn.ends_with("\x1b[K")) drawn.resize(drawn.size() - 3);
    EXPECT_LT(drawn.size(), 100u) << drawn;
  }
  EXPECT_EQ(Lines(run.out).size(), 3u) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
}

// One after another on a terminal shows each module's progress, for which the player measures the
// song first: that costs the emulated PC time, none of which may reach the files.
TEST(VelmorJobs, OneAfterAnotherOnATerminalWritesWhatTheBatchWrites) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  std::vector<std::string> modules = {(dir / "song.mod").string(), Playable().writeTo(dir / "built.mod").string()};
  fs::copy_file(AssetsDir() / "mirkalon.dat", modules[0]);
  fs::create_directories(dir / "terminal");
  fs::create_directories(dir / "batch");
  std::vector<std::string> args = {VelmorProgram().string(), "--jobs=1", "--wav=" + (dir / "terminal/").string(),
                                   "--audio=" + (dir / "terminal/").string()};
  args.insert(args.end(), modules.begin(), modules.end());
  const OnTerminal alone = RunWithATerminal(args);
  ASSERT_TRUE(WIFEXITED(alone.status) && WEXITSTATUS(alone.status) == 0) << alone.status << "\n" << alone.shown;
  EXPECT_NE(alone.shown.find("tempo"), std::string::npos) << "no progress line:\n" << alone.shown;
  const ProgramEnd batch =
      Velmor({"--jobs=2", "--wav=" + (dir / "batch/").string(), "--audio=" + (dir / "batch/").string()}, modules);
  ASSERT_TRUE(batch.exited(0)) << batch;
  const auto shown = Files(dir / "terminal");
  const auto rendered = Files(dir / "batch");
  ASSERT_EQ(shown.size(), 4u);
  for (const auto& [name, bytes] : shown) {
    ASSERT_TRUE(rendered.contains(name)) << name;
    EXPECT_TRUE(rendered.at(name) == bytes) << name << " differs";
  }
}

TEST(VelmorJobs, RefusedBeforeAnyModuleRuns) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const std::string a = Playable().writeTo(dir / "a" / "tune.mod").string();
  const std::string b = Playable().writeTo(dir / "b" / "tune.mod").string();
  const std::string out = (dir / "out/").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {"one name from two folders", {"--audio=" + out, a, b},
       "velmor: " + out + "tune.flac: named for both " + a + " and " + b +
           "; each module needs a file of its own (put them in folders of their own, or leave one out)\n"},
      {"one after another too", {"--jobs=1", "--wav=" + out + "%n.wav", a, b},
       "velmor: " + out + "tune.wav: named for both " + a + " and " + b +
           "; each module needs a file of its own (put them in folders of their own, or leave one out)\n"},
      {"a module twice", {"--audio=" + out, a, a}, "velmor: " + a + " is in the list twice: its files would be written twice\n"},
      {"--jobs when playing", {"--jobs=2", a, b},
       "velmor: --jobs=2 renders modules into files at once; playing them goes one after another (add --audio=DIR/ "
       "or --wav=DIR/, or leave --jobs out)\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.args = {VelmorProgram().string()};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    const ProgramEnd end = RunProgram(run);
    EXPECT_TRUE(end.exited(2)) << c.name << ": " << end;
    EXPECT_EQ(end.err, c.line) << c.name;
    EXPECT_EQ(end.out, "") << c.name;
    EXPECT_TRUE(fs::is_empty(dir / "out")) << c.name;
  }
}

}  // namespace
}  // namespace testing_pc
