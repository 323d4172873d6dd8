/*
 * Runs a program with its standard streams redirected and gathers what it wrote and how it ended.
 * The constructor forks and learns over a status pipe whether exec worked, then starts a pump
 * thread that feeds the input, collects the output, keeps the deadline and reaps the child. While
 * the pump runs, it and the callers share the process id and the result under one mutex, and a
 * condition variable announces new output and the end. A failed start has no pump and leaves its
 * reason as the error text.
 */
#include "tests/support/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testing_pc {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Resetting the number makes a second close harmless; otherwise it could hit a file that has since
// been given the same number.
void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

fs::path FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    // For the last entry colon is npos, so this takes all the rest. An empty entry in PATH stands
    // for the current directory.
    const std::string_view dir = dirs.substr(0, colon);
    const fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
    std::error_code ec;
    // A directory can pass the X_OK test too, hence the check for a regular file.
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

std::ostream& operator<<(std::ostream& os, const ProgramEnd& end) {
  if (!end.started) return os << "not started: " << end.err;
  if (end.timedOut)
    os << "timed out";
  else if (end.signal)
    os << "signal " << end.signal;
  else
    os << "exit " << end.exitCode;
  if (!end.err.empty())
    os << "; standard error:\n" << end.err.substr(end.err.size() - std::min<std::size_t>(end.err.size(), 4000));
  return os;
}

ChildProgram::ChildProgram(ProgramRun run) {
  // Setting ended_ lets waitForOutput() return at once, as no pump will ever set it.
  auto fail = [this](std::string why) {
    end_.err = std::move(why);
    ended_ = true;
  };
  if (run.args.empty()) {
    fail("no program");
    return;
  }
  // Absolute, so that a program given by a relative path is still found in its own folder.
  const fs::path program =
      run.args[0].find('/') != std::string::npos ? fs::absolute(run.args[0]) : FindOnPath(run.args[0]);
  if (program.empty()) {
    fail(run.args[0] + ": not found on PATH");
    return;
  }

  // Everything the child needs is made before fork: between fork and exec it may only make
  // async-signal-safe calls, as other threads of the test may hold the allocator's locks.
  std::vector<char*> argv;
  // These pointers lead into the strings of run.args, which must not change or move before the
  // fork.
  for (std::string& a : run.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const bool replaced = std::any_of(run.environment.begin(), run.environment.end(), [&](const auto& kv) {
      // The test for '=' spares names that merely begin alike: replacing PATH leaves PATHEXT
      // alone.
      return entry.size() > kv.first.size() && entry.starts_with(kv.first) && entry[kv.first.size()] == '=';
    });
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : run.environment) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Close-on-exec removes these numbers from the started program, while the copies dup2 makes on
  // 0, 1 and 2 lack the flag and stay open.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
  const bool piped =
      ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0 && ::pipe2(status, O_CLOEXEC) == 0 &&
      (run.input ? ::pipe2(in, O_CLOEXEC) == 0 : (in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0);
  const rlimit limit{run.fileSizeLimit.value_or(RLIM_INFINITY), run.fileSizeLimit.value_or(RLIM_INFINITY)};
  const bool limited = run.fileSizeLimit.has_value();
  const std::string directory = run.directory.string();
  pid_ = piped ? ::fork() : -1;
  if (pid_ == 0) {
    sigset_t none;
    // The signal mask survives fork and exec, so signals blocked in the calling thread would stay
    // blocked in the program.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if ((!limited || ::setrlimit(RLIMIT_FSIZE, &limit) == 0) && (directory.empty() || ::chdir(directory.c_str()) == 0) &&
        ::dup2(in[0], 0) == 0 && ::dup2(out[1], 1) == 1 && ::dup2(err[1], 2) == 2)
      ::execve(program.c_str(), argv.data(), envp.data());
    // Reached only when a step above failed, as a successful execve does not return; errno still
    // tells why.
    const int why = errno;
    [[maybe_unused]] const auto written = ::write(status[1], &why, sizeof why);
    ::_exit(127);
  }
  // Kept before the closes below, which may change errno.
  const int failure = errno;
  // The parent must give up the child's ends, or its reads would never see end of file, starting
  // with the status pipe below.
  for (int* fd : {&in[0], &out[1], &err[1], &status[1]}) CloseIfOpen(*fd);
  if (pid_ < 0) {
    for (int* fd : {&in[1], &out[0], &err[0], &status[0]}) CloseIfOpen(*fd);
    fail(std::string("cannot start ") + program.string() + ": " + std::strerror(failure));
    return;
  }
  // The status pipe closes at exec; a number on it is why exec failed.
  int why = 0;
  // Waits until the child has either started the program, which gives 0 bytes, or sent its errno,
  // which gives a whole int.
  const ssize_t got = ::read(status[0], &why, sizeof why);
  CloseIfOpen(status[0]);
  if (got == sizeof why) {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    for (int* fd : {&in[1], &out[0], &err[0]}) CloseIfOpen(*fd);
    fail(program.string() + ": " + std::strerror(why));
    return;
  }
  end_.started = true;
  pump_ =
      std::thread(&ChildProgram::pump, this, in[1], out[0], err[0], run.input.value_or(""), Clock::now() + run.timeout);
}

ChildProgram::~ChildProgram() {
  // A program nobody waited for is killed here, since destroying a thread that is still joinable
  // would end the test process. After wait() there is nothing left to do.
  if (pump_.joinable()) {
    signal(SIGKILL);
    pump_.join();
  }
}

void ChildProgram::pump(int in, int out, int err, std::string input, Clock::time_point deadline) {
  // A program that stops reading its input must not end the test with SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // No stream may hold up the others: a program stuck on a full output pipe stops reading its
  // input, and a blocking write here would then wait forever.
  for (int fd : {in, out, err})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  // Closing at once gives the program end of file instead of a read that never returns.
  if (in >= 0 && input.empty()) CloseIfOpen(in);

  // Reads until the pipe is empty for now (EAGAIN), which keeps it open for the next round, or
  // until all writers are gone (0 bytes) or an error comes, which closes it.
  auto drain = [this](int& fd, std::string ProgramEnd::*text) {
    char buffer[65536];
    while (fd >= 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        (end_.*text).append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
      } else if (n == 0 || errno != EINTR) {
        if (n == 0 || errno != EAGAIN) CloseIfOpen(fd);
        return;
      }
    }
  };

  int status = 0;
  bool killed = false;
  for (;;) {
    {
      // Reaped under the lock, so that signal() never reaches a process id used again.
      std::lock_guard lock(mutex_);
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
    }
    if (!killed && Clock::now() >= deadline) {
      std::lock_guard lock(mutex_);
      ::kill(pid_, SIGKILL);
      // The flag keeps this to one kill; the loop goes on until waitpid has reaped the program.
      end_.timedOut = killed = true;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    if (out >= 0) fds[n++] = {out, POLLIN, 0};
    if (err >= 0) fds[n++] = {err, POLLIN, 0};
    // A few milliseconds at most, to see the end of a program whose output a child of its own still holds open.
    ::poll(fds, n, 5);
    if (in >= 0) {
      const ssize_t w = ::write(in, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) CloseIfOpen(in);
    }
    drain(out, &ProgramEnd::out);
    drain(err, &ProgramEnd::err);
  }
  // Output written between the last round and the program's end is still in the pipes.
  drain(out, &ProgramEnd::out);
  drain(err, &ProgramEnd::err);
  for (int* fd : {&in, &out, &err}) CloseIfOpen(*fd);
  std::lock_guard lock(mutex_);
  if (WIFEXITED(status)) end_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  // Set after the last output is stored, so whoever wakes on it sees the complete text.
  ended_ = true;
  changed_.notify_all();
}

bool ChildProgram::waitForOutput(std::string_view text, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Searches all output so far, so text printed before the call counts and a match split over two
  // reads is found. When the program ends first, the search below decides.
  changed_.wait_for(lock, limit, [&] { return ended_ || end_.out.find(text) != std::string::npos; });
  return end_.out.find(text) != std::string::npos;
}

std::string ChildProgram::output() const {
  std::lock_guard lock(mutex_);
  return end_.out;
}

void ChildProgram::signal(int signal) {
  std::lock_guard lock(mutex_);
  // After reaping the id is -1, and kill with -1 would signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

ProgramEnd ChildProgram::wait() {
  if (pump_.joinable()) pump_.join();
  std::lock_guard lock(mutex_);
  return end_;
}

ProgramEnd RunProgram(ProgramRun run) { return ChildProgram(std::move(run)).wait(); }

}  // namespace testing_pc
