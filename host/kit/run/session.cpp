/*
 * Runs a program on the emulated PC and sees it to its end. The hooks set up in run() mirror the
 * console and feed the captures, then call the front end's own. A run is over when the program
 * returns or when abandon() throws out of a hook or event; run() catches that, and both ways share
 * the same closing steps. Requests from outside are polled at interrupt points, where the grace
 * period is checked too.
 */
#include "host/kit/run/session.hpp"

#include "host/kit/run/cp437.hpp"
#include "host/kit/run/heap_note.hpp"
#include "platform/sound_blaster.hpp"

namespace host {

namespace {

// Carries a stop through the running program up to run(). It has no std::exception base, so a
// handler for that type on the way does not catch it.
struct Abandoned {
  std::string reason;
  pc::Tick at;
};

}  // namespace

Session::Session(pc::Machine& machine, const HostOptions& options, std::ostream& out, std::ostream& notes,
                 FileSinks& sinks, StopRequests* stops)
    : machine_(machine),
      options_(options),
      messages_(options.programName, out, notes),
      captures_(machine, options, messages_, sinks),
      stops_(stops) {}

// The hooks hold `this` and the output stream, and run() leaves the console hook in place, so they
// must go before the session does.
Session::~Session() { machine_.hooks = {}; }

void Session::onPoint() {
  if (stops_ && stops_->takeInterrupt()) machine_.keyboard().press(kCtrlC);
  if (stops_ && stops_->takeTermination()) {
    terminated_ = true;
    requestEnd("SIGTERM");
  }
  // With a request at 12 s, the first point later than 17 s stops the PC. A request taken just
  // above has waited 0, so it cannot expire at the same point.
  if (endRequests_ > 0 && machine_.now() - endRequestedAt_ > kEndGrace)
    abandon(stopNote_ + ", and the program did not end within " + SecondsText(kEndGrace) + "; stopped the emulated PC");
  captures_.point();
}

void Session::abandon(std::string reason, std::optional<pc::Tick> at) {
  throw Abandoned{std::move(reason), at.value_or(machine_.now())};
}

void Session::requestEnd(std::string what) {
  // Outside a run nothing would catch what abandon() throws.
  if (!running_) return;
  if (++endRequests_ == 1) {
    machine_.keyboard().press(kEscape);
    endRequestedAt_ = machine_.now();
    stopNote_ = std::move(what);
    return;
  }
  abandon(what + " again before the program ended; stopped the emulated PC");
}

RunResult Session::run(const std::function<void()>& program, const pc::HostHooks& frontEnd) {
  auto& events = machine_.events();
  // Keys and the --until stop are queued as events before the program starts, so they come at
  // emulated times.
  for (pc::Tick t : options_.keyAt) events.schedule(t, [this] { machine_.keyboard().press(kScriptedKey); });
  if (options_.until)
    events.schedule(*options_.until, [this] {
      // Passing the time makes endedAt the one asked for, whatever the clock reads when the event
      // is served.
      abandon("stopped the emulated PC at " + SecondsText(*options_.until) + " (--until)", *options_.until);
    });
  captures_.scheduleEarlyScreenshots();

  std::ostream& out = messages_.out();
  pc::HostHooks hooks;
  hooks.onConsoleOutput = [&out, fe = frontEnd.onConsoleOutput](std::string_view text) {
    const std::string utf8 = ConsoleTextToUtf8(text);
    out.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
    if (text.find('\n') != std::string_view::npos) out.flush();
    if (fe) fe(text);
  };
  hooks.onRetrace = [this, fe = frontEnd.onRetrace] {
    captures_.retrace();
    if (fe) fe();
  };
  hooks.onPoint = [this, fe = frontEnd.onPoint] {
    onPoint();
    if (fe) fe();
  };
  hooks.pointInterval = frontEnd.pointInterval;
  hooks.onAudio = [this, fe = frontEnd.onAudio](const std::uint8_t* samples, std::size_t bytes, int channels,
                                                int rate) {
    captures_.sound(samples, bytes, channels, rate);
    if (fe) fe(samples, bytes, channels, rate);
  };
  machine_.hooks = std::move(hooks);

  if (stops_) stops_->clear();
  RunResult result;
  running_ = true;
  endRequests_ = 0;
  try {
    result.exitCode = machine_.run(program);
    if (const auto heapNote = HeapNote(machine_, result.exitCode)) note() << *heapNote << '\n';
    result.endedAt = machine_.now();
  } catch (const Abandoned& stop) {
    result.abandoned = true;
    result.endedAt = stop.at;
    if (!stop.reason.empty()) note() << stop.reason << '\n';
  }
  running_ = false;
  out.flush();

  // A PC stopped between two of the card's runs of sound still played what it took until then.
  if (pc::SoundBlaster* card = machine_.soundBlaster()) card->deliverUpToNow();
  // Cleared only after the card's last delivery above, which still needs onAudio, and before the
  // captures are finished.
  machine_.hooks.onPoint = nullptr;
  machine_.hooks.onAudio = nullptr;
  machine_.hooks.onRetrace = nullptr;
  captures_.finish(result.endedAt, result.abandoned, result.exitCode);
  return result;
}

int Session::end(const RunResult& result, const std::vector<std::string>& frontEndStats) {
  if (options_.stats) {
    for (const std::string& line : captures_.statsLines()) announce(line);
    for (const std::string& line : frontEndStats) announce(line);
  }
  // A program's own failure wins: 3 stays 3 when a capture failed, while 0 becomes 1.
  return result.exitCode == 0 && captures_.failed() ? 1 : result.exitCode;
}

}  // namespace host
