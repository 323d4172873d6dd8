#include "host/session.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "host/cp437.hpp"
#include "host/png_writer.hpp"

namespace host {

namespace {

struct Abandoned {
  std::string reason;
  pc::Tick at;
};

// Ctrl+C presses not yet turned into keys. A third press while the emulation has not taken the
// first ones ends the host at once: the program is then stuck where no key can reach it.
// (The signal may arrive on the audio thread; a lock-free atomic is safe in a handler.)
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSigint(int) {
  if (g_interrupts.fetch_add(1) >= 2) {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

std::string FrameName(std::int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(n));
  return name;
}

}  // namespace

Session::Session(pc::Machine& machine, const HostOptions& options, std::ostream& out, std::ostream& notes)
    : machine_(machine), options_(options), out_(out), notes_(notes) {
  wav_.onNote = [this](std::string_view line) { note() << line << '\n'; };
}

Session::~Session() {
  machine_.hooks = {};
  if (sigintInstalled_) std::signal(SIGINT, previousSigint_ == SIG_ERR ? SIG_DFL : previousSigint_);
}

std::ostream& Session::note() { return notes_ << options_.programName << ": "; }

bool Session::takeInterrupt() {
  int n = g_interrupts.load();
  while (n > 0)
    if (g_interrupts.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

bool Session::openOutputs() {
  if (!options_.wavFile.empty()) {
    std::string why;
    if (!wav_.open(options_.wavFile, &why)) {
      note() << "--wav=" << options_.wavFile << ": " << why << '\n';
      return false;
    }
  }
  return true;
}

void Session::renderNow() { machine_.vga().render(pixels_, width_, height_); }

void Session::writeScreenshot(const Screenshot& shot, std::string_view remark) {
  std::string why;
  if (!WritePng(shot.file, pixels_.data(), width_, height_, &why))
    note() << "--screenshot " << shot.file << ": " << why << '\n';
  else if (!remark.empty())
    note() << remark << '\n';
}

void Session::onRetrace() {
  const std::int64_t k = machine_.vga().framesShown() - 1;  // this frame's number
  const pc::Tick next = pc::Vga::retraceStart(k + 1);
  const bool wantFrame = !options_.framesDir.empty() && !framesFailed_;
  // A screenshot shows the frame on the display at its time: the last one scanned out by then.
  auto due = [&](const Screenshot& s) { return s.at < next && (!options_.until || s.at < *options_.until); };
  const bool wantShot = !pending_.empty() && due(pending_.front());
  if (!wantFrame && !wantShot) return;
  renderNow();
  if (wantFrame) {
    std::string why;
    if (WritePng(std::filesystem::path(options_.framesDir) / FrameName(k), pixels_.data(), width_, height_, &why)) {
      ++framesWritten_;
    } else {
      note() << "--frames=" << options_.framesDir << ": " << why << "; no more frames are written\n";
      framesFailed_ = true;
    }
  }
  while (!pending_.empty() && due(pending_.front())) {
    writeScreenshot(pending_.front());
    pending_.erase(pending_.begin());
  }
}

void Session::onPoint() {
  if (takeInterrupt()) machine_.keyboard().press(kCtrlC);
}

void Session::abandon(std::string reason, std::optional<pc::Tick> at) {
  throw Abandoned{std::move(reason), at.value_or(machine_.now())};
}

RunResult Session::run(const std::function<void()>& program, const pc::HostHooks& frontEnd) {
  pending_ = options_.screenshots;
  std::stable_sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  auto& events = machine_.events();
  for (pc::Tick t : options_.keyAt) events.schedule(t, [this] { machine_.keyboard().press(kScriptedKey); });
  if (options_.until)
    events.schedule(*options_.until, [this] {
      abandon("stopped the emulated PC at " + SecondsText(*options_.until) + " (--until)", *options_.until);
    });
  // Before the first retrace the display shows the power-on screen; nothing scans it out.
  const pc::Tick firstRetrace = pc::Vga::retraceStart(0);
  for (const auto& shot : pending_)
    if (shot.at < firstRetrace && (!options_.until || shot.at < *options_.until))
      events.schedule(shot.at, [this, shot] {
        renderNow();
        writeScreenshot(shot);
        pending_.erase(std::find_if(pending_.begin(), pending_.end(),
                                    [&](const Screenshot& s) { return s.at == shot.at && s.file == shot.file; }));
      });

  pc::HostHooks hooks;
  hooks.onConsoleOutput = [this, fe = frontEnd.onConsoleOutput](std::string_view text) {
    const std::string utf8 = ConsoleTextToUtf8(text);
    out_.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
    if (text.find('\n') != std::string_view::npos) out_.flush();
    if (fe) fe(text);
  };
  hooks.onRetrace = [this, fe = frontEnd.onRetrace] {
    onRetrace();
    if (fe) fe();
  };
  hooks.onPoint = [this, fe = frontEnd.onPoint] {
    onPoint();
    if (fe) fe();
  };
  hooks.pointInterval = frontEnd.pointInterval;
  hooks.onAudio = [this, fe = frontEnd.onAudio](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
    wav_.write(samples, bytes, channels, rate);
    if (fe) fe(samples, bytes, channels, rate);
  };
  machine_.hooks = std::move(hooks);

  g_interrupts = 0;
  // Ctrl+C stays ours until the session ends (a window waits for a key after the program).
  // A host that started us with SIGINT ignored keeps it ignored.
  if (!sigintInstalled_) {
    previousSigint_ = std::signal(SIGINT, OnSigint);
    sigintInstalled_ = true;
    if (previousSigint_ == SIG_IGN) std::signal(SIGINT, SIG_IGN);
  }
  RunResult result;
  try {
    result.exitCode = machine_.run(program);
    result.endedAt = machine_.now();
  } catch (const Abandoned& stop) {
    result.abandoned = true;
    result.endedAt = stop.at;
    note() << stop.reason << '\n';
  }
  out_.flush();

  // After its end the program's last screen stays on the display.
  if (!pending_.empty()) {
    renderNow();
    for (const auto& shot : pending_) {
      if (result.abandoned)
        note() << "no screenshot at " << SecondsText(shot.at) << ": the emulated PC was stopped before\n";
      else
        writeScreenshot(shot, "screenshot at " + SecondsText(shot.at) + " shows the last screen: the program ended at " +
                                  SecondsText(result.endedAt));
    }
    pending_.clear();
  }
  wav_.close();
  machine_.hooks.onPoint = nullptr;
  machine_.hooks.onAudio = nullptr;
  machine_.hooks.onRetrace = nullptr;
  if (!options_.framesDir.empty())
    note() << framesWritten_ << " frames (70.086 a second) in " << options_.framesDir << '\n';
  return result;
}

}  // namespace host
