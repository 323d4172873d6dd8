// velmor's batch: each module is rendered in a process of its own, forked from this one before
// any PC exists, so that each has its own PC and its own copy of the program's globals (the
// player's, the card driver's, the machine the platform calls reach): a DOS program owns its data
// segment, and two in one process would share it. The worker plays the list of that one module
// as one-at-a-time does (PlayList, without a terminal), so its files are the same to the byte;
// its console, its messages and each row's progress come back through three pipes. This process
// only starts workers, reads the pipes, shows the bar and says what finished.
#include "host/front/velmor_batch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "host/front/velmor.hpp"
#include "host/kit/run/velmor_batch.hpp"
#include "host/native/signals.hpp"

namespace host::velmor {

namespace {

constexpr const char* kProgramName = "velmor";
using Clock = std::chrono::steady_clock;

// What a worker says of its progress, a record at a time (shorter than PIPE_BUF, so never torn).
struct ProgressRecord {
  std::uint64_t tenths = 0, lengthTenths = 0;
};
// A worker reports at most this often: the bar needs no more.
constexpr auto kReportEvery = std::chrono::milliseconds(50);
constexpr auto kBarEvery = std::chrono::milliseconds(100);

struct Job {
  std::size_t module = 0;
  pid_t pid = -1;
  int out = -1, err = -1, progress = -1;  // the pipes' reading ends; -1 once at their end
  std::string outText, errText, progressBytes;
  ProgressRecord last;
  std::uint64_t passesTenths = 0;  // of the passes played before this one (--loop)
  Clock::time_point started;
  bool open() const { return out >= 0 || err >= 0 || progress >= 0; }
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what `fd` has now into `into`; at its end (or an error) closes it.
void Drain(int& fd, std::string& into) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    CloseFd(fd);
    return;
  }
}

void WriteAll(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the batch is gone: the render goes on without its bar
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The worker's part, in the forked process: never returns.
[[noreturn]] void Work(const host::CommandLine& line, const std::string& module, int out, int err, int progress) {
  const int none = ::open("/dev/null", O_RDONLY);
  if (none >= 0) ::dup2(none, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  for (int fd : {none, out, err})
    if (fd > STDERR_FILENO) ::close(fd);
  int code = 1;
  try {
    Clock::time_point reported{};
    code = PlayList(line, {module}, [&](const VelmorProgress& now) {
      const Clock::time_point at = Clock::now();
      if (at - reported < kReportEvery) return;
      reported = at;
      const ProgressRecord record{now.tenths, now.lengthTenths};
      WriteAll(progress, &record, sizeof record);
    });
  } catch (const std::exception& e) {
    std::cerr << kProgramName << ": " << module << ": " << e.what() << '\n';
  } catch (...) {
    std::cerr << kProgramName << ": " << module << ": the render failed\n";
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::_exit(code);
}

std::size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string SignalName(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

class Batch {
 public:
  Batch(const host::CommandLine& line, const std::vector<std::string>& modules, unsigned jobs)
      : line_(line), modules_(modules), jobs_(jobs), bar_(::isatty(STDERR_FILENO) == 1) {}

  int run() {
    host::Signals signals;  // this process's: Ctrl+C reaches the workers from the terminal too
    // A reader of the lines that goes away (| head) stops the lines, not the renders.
    const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
    const Clock::time_point began = Clock::now();
    state_.count = modules_.size();
    std::size_t next = 0;
    Clock::time_point barDrawn{};
    while ((next < modules_.size() && !stopping_) || !running_.empty()) {
      while (!stopping_ && running_.size() < jobs_ && next < modules_.size())
        if (!start(next++)) failed_.push_back(next - 1);
      wait();
      for (auto job = running_.begin(); job != running_.end();) {
        if (job->open()) {
          ++job;
          continue;
        }
        finish(*job);
        job = running_.erase(job);
      }
      if (host::Signals::takeInterrupt()) stopping_ = true;
      if (host::Signals::takeTermination()) {
        stopping_ = true;
        for (const Job& job : running_) ::kill(job.pid, SIGTERM);
      }
      state_.running = running_.size();
      state_.runningShare = 0;
      for (const Job& job : running_) state_.runningShare += share(job);
      state_.seconds = std::chrono::duration<double>(Clock::now() - began).count();
      if (bar_ && Clock::now() - barDrawn >= kBarEvery) {
        drawBar();
        barDrawn = Clock::now();
      }
    }
    if (bar_) std::cerr << "\r\x1b[K" << std::flush;
    std::signal(SIGPIPE, previousPipe);
    return summary(next);
  }

 private:
  // Forks the worker of module number `index`; false after a line saying why it could not.
  bool start(std::size_t index) {
    int out[2], err[2], progress[2];
    if (::pipe(out) != 0) return failedToStart(index);
    if (::pipe(err) != 0) {
      for (int fd : out) ::close(fd);
      return failedToStart(index);
    }
    if (::pipe(progress) != 0) {
      for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
      return failedToStart(index);
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::signal(SIGPIPE, SIG_DFL);
      // The other workers' pipes are theirs alone: holding them would keep their ends from coming.
      for (Job& job : running_)
        for (int* fd : {&job.out, &job.err, &job.progress}) CloseFd(*fd);
      for (int fd : {out[0], err[0], progress[0]}) ::close(fd);
      Work(line_, modules_[index], out[1], err[1], progress[1]);
    }
    for (int fd : {out[1], err[1], progress[1]}) ::close(fd);
    if (pid < 0) {
      for (int fd : {out[0], err[0], progress[0]}) ::close(fd);
      return failedToStart(index);
    }
    Job job;
    job.module = index;
    job.pid = pid;
    job.out = out[0];
    job.err = err[0];
    job.progress = progress[0];
    job.started = Clock::now();
    for (int fd : {job.out, job.err, job.progress}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    running_.push_back(std::move(job));
    return true;
  }

  bool failedToStart(std::size_t index) {
    const std::string why = std::strerror(errno);
    clearBar();
    std::cerr << kProgramName << ": " << modules_[index] << ": cannot start its render (" << why << ")\n";
    ++state_.failed;
    return false;
  }

  // Until a pipe has something or the bar is due.
  void wait() {
    std::vector<pollfd> fds;
    for (const Job& job : running_)
      for (int fd : {job.out, job.err, job.progress})
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    if (fds.empty()) return;
    if (::poll(fds.data(), fds.size(), static_cast<int>(kBarEvery.count())) <= 0) return;
    for (Job& job : running_) {
      if (job.out >= 0) Drain(job.out, job.outText);
      if (job.err >= 0) Drain(job.err, job.errText);
      if (job.progress >= 0) {
        Drain(job.progress, job.progressBytes);
        const std::size_t whole = job.progressBytes.size() / sizeof(ProgressRecord);
        for (std::size_t i = 0; i < whole; ++i) {
          ProgressRecord record;
          std::memcpy(&record, job.progressBytes.data() + i * sizeof(ProgressRecord), sizeof record);
          // The song's time goes back to its start with each new pass.
          if (record.tenths < job.last.tenths) job.passesTenths += job.last.lengthTenths;
          job.last = record;
        }
        job.progressBytes.erase(0, whole * sizeof(ProgressRecord));
      }
    }
  }

  // The part of its render a running job has done, 0..1: of the song's one pass, or of --until.
  double share(const Job& job) const {
    std::uint64_t whole = job.last.lengthTenths;
    const host::HostOptions& options = line_.host;
    if (options.until) {
      const auto until = static_cast<std::uint64_t>(*options.until / (pc::kSecond / 10));
      whole = options.loop || whole == 0 ? until : std::min(whole, until);
    }
    if (whole == 0) return 0;
    return std::min(1.0, static_cast<double>(job.passesTenths + job.last.tenths) / static_cast<double>(whole));
  }

  void finish(Job& job) {
    int status = 0;
    while (::waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string& module = modules_[job.module];
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    clearBar();
    // The console of a module is the same few lines each time; shown when asked for (--trace,
    // --pattern, --stats) or when it may say what went wrong.
    if (!ok || line_.host.trace || line_.host.pattern || line_.host.stats) std::cout << job.outText << std::flush;
    std::cerr << job.errText << std::flush;
    if (ok) {
      ++state_.finished;
      const double seconds = std::chrono::duration<double>(Clock::now() - job.started).count();
      std::cout << FinishedLine(state_.finished + state_.failed, state_.count, OutputsOf(line_.host, module), module,
                                seconds)
                << '\n'
                << std::flush;
      return;
    }
    ++state_.failed;
    failed_.push_back(job.module);
    if (WIFSIGNALED(status))
      std::cerr << kProgramName << ": " << module << ": its render was ended by " << SignalName(WTERMSIG(status))
                << "; nothing was written under its files' names\n";
    else if (job.errText.empty())
      std::cerr << kProgramName << ": " << module << ": its render ended with exit code " << WEXITSTATUS(status)
                << '\n';
  }

  int summary(std::size_t started) {
    std::sort(failed_.begin(), failed_.end());
    const std::size_t notStarted = modules_.size() - started;
    if (failed_.empty() && notStarted == 0) return 0;
    std::cerr << kProgramName << ": ";
    if (!failed_.empty()) {
      std::cerr << failed_.size() << " of " << modules_.size() << (modules_.size() == 1 ? " module" : " modules")
                << " not rendered:";
      for (std::size_t i = 0; i < failed_.size(); ++i) std::cerr << (i ? ", " : " ") << modules_[failed_[i]];
      if (notStarted) std::cerr << "; ";
    }
    if (notStarted)
      std::cerr << "stopped before " << notStarted << (notStarted == 1 ? " module: " : " modules, from ")
                << modules_[started] << (notStarted == 1 ? "" : " on");
    std::cerr << '\n';
    return 1;
  }

  void drawBar() {
    std::string bar = BatchBar(state_, TerminalColumns() - 1);
    if (barShown_ && bar == barText_) return;
    std::cerr << '\r' << bar << "\x1b[K" << std::flush;
    barText_ = std::move(bar);
    barShown_ = true;
  }
  void clearBar() {
    if (!barShown_) return;
    std::cerr << "\r\x1b[K" << std::flush;
    barShown_ = false;
  }

  const host::CommandLine& line_;
  const std::vector<std::string>& modules_;
  const unsigned jobs_;
  const bool bar_;
  bool barShown_ = false;
  std::string barText_;  // what it shows
  bool stopping_ = false;
  std::vector<Job> running_;
  std::vector<std::size_t> failed_;
  BatchState state_;
};

}  // namespace

unsigned HostCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

int RenderBatch(const host::CommandLine& line, const std::vector<std::string>& modules, unsigned jobs) {
  return Batch(line, modules, jobs).run();
}

}  // namespace host::velmor
