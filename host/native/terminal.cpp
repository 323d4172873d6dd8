// Raw terminal input for velmor's keys, and the terminal put back however the process ends.
#include "host/native/terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace host::velmor {

namespace {

// One terminal per process: the signal handlers reach it through these.
struct termios g_saved {};
volatile sig_atomic_t g_raw = 0;
struct sigaction g_chained[NSIG] {};

void RestoreNow() {
  if (g_raw) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_raw = 0;
  }
}

// A signal that ends the process: the terminal first, then the signal as it would have come.
extern "C" void OnFatal(int sig) {
  RestoreNow();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A signal the run's own handler takes: it is called; should it have let the signal end the
// process (its handler now the default), the terminal is put back before that happens.
extern "C" void OnChained(int sig) {
  const struct sigaction& next = g_chained[sig];
  if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) next.sa_handler(sig);
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  if (next.sa_handler == SIG_DFL || now.sa_handler == SIG_DFL) RestoreNow();
  if (next.sa_handler == SIG_DFL) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGHUP, SIGQUIT};

}  // namespace

Terminal::Terminal() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO) || ::tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  struct termios raw = g_saved;
  // No echo, no line editing; Ctrl+C comes as a key so that it ends the whole list, not one song.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  for (int sig : kFatalSignals) ::signal(sig, OnFatal);
  std::atexit(RestoreNow);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  g_raw = 1;
  active_ = true;
}

Terminal::~Terminal() { restore(); }

void Terminal::restore() {
  RestoreNow();
  active_ = false;
}

void Terminal::guardTerminatingSignals() {
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    if (now.sa_handler == OnChained || now.sa_handler == SIG_IGN) continue;
    g_chained[sig] = now;
    struct sigaction mine {};
    mine.sa_handler = OnChained;
    sigemptyset(&mine.sa_mask);
    ::sigaction(sig, &mine, nullptr);
  }
}

int Terminal::columns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

std::optional<Key> Terminal::poll() {
  if (!active_) return std::nullopt;
  char bytes[64];
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (n > 0) pending_.append(bytes, static_cast<std::size_t>(n));
  while (!pending_.empty()) {
    const unsigned char first = static_cast<unsigned char>(pending_[0]);
    // An arrow comes as one burst: Escape, '[' or 'O', then the letter; a lone Escape quits.
    if (first == 0x1B) {
      if (pending_.size() >= 3 && (pending_[1] == '[' || pending_[1] == 'O')) {
        const char letter = pending_[2];
        pending_.erase(0, 3);
        if (letter == 'C') return Key::nextPosition;
        if (letter == 'D') return Key::previousPosition;
        continue;
      }
      if (pending_.size() >= 2 && pending_[1] != '[' && pending_[1] != 'O') {
        pending_.erase(0, 1);
        return Key::quit;
      }
      if (pending_.size() == 1 && n <= 0) {
        pending_.clear();
        return Key::quit;
      }
      return std::nullopt;  // the rest of the burst comes with the next look
    }
    pending_.erase(0, 1);
    if (const auto key = KeyForCharacter(first)) return key;
  }
  return std::nullopt;
}

}  // namespace host::velmor
