// Running another program from a test, without a shell: its arguments as given, standard input
// from a string, its standard output and standard error caught apart, and a time limit.
#pragma once
#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_pc {

struct ProgramRun {
  std::vector<std::string> args{};                                 // args[0]: a path, or a name looked up on PATH
  std::optional<std::string> input{};                              // standard input; without it, /dev/null
  std::vector<std::pair<std::string, std::string>> environment{};  // set on top of the test's own
  std::chrono::milliseconds timeout{std::chrono::minutes(2)};      // then SIGKILL
  std::optional<std::uint64_t> fileSizeLimit{};  // RLIMIT_FSIZE: files stop growing there, as on a full disk
  std::filesystem::path directory{};              // the program's current folder; empty: the test's
};

struct ProgramEnd {
  bool started = false;   // false: the program could not be run (see err)
  int exitCode = -1;      // when it exited
  int signal = 0;         // the signal that ended it, or 0
  bool timedOut = false;  // killed at the time limit
  std::string out, err;

  bool exited(int code) const { return started && signal == 0 && exitCode == code; }
};
// "exit 0", "signal 15", "timed out", with what it wrote on standard error: for failure messages.
std::ostream& operator<<(std::ostream& os, const ProgramEnd& end);

// A program running beside the test. Its output is read as it comes, so it never blocks on a
// full pipe; the destructor kills it if it is still running.
class ChildProgram {
 public:
  explicit ChildProgram(ProgramRun run);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Waits until its standard output holds `text`; false when it ended or `limit` passed first.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds limit);
  // What it wrote on standard output so far.
  std::string output() const;
  // Sends `signal` unless it has ended already.
  void signal(int signal);
  // Waits for its end (or the time limit).
  ProgramEnd wait();

 private:
  void pump(int in, int out, int err, std::string input, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  ProgramEnd end_;
  bool ended_ = false;
  std::thread pump_;
};

// Runs a program to its end.
ProgramEnd RunProgram(ProgramRun run);

// Where `name` is found on PATH, or empty.
std::filesystem::path FindOnPath(std::string_view name);

}  // namespace testing_pc
