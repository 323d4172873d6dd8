// The page's front end: a run of the intro or velmor on the run kit's session (scripted keys,
// --until, the captures and their schedule, the end of a run, as the native programs have them),
// with the page's sinks (web_sinks.hpp) and its own pacing: the emulated clock follows the page's
// audio clock through a wait that suspends the run (JSPI or Asyncify), or runs as fast as it
// computes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/options/options.hpp"
#include "host/kit/run/session.hpp"
#include "platform/machine.hpp"
#include "web/web_sinks.hpp"

namespace web {

enum class Program { mirkalon, velmor };

struct RunSettings {
  Program program = Program::mirkalon;
  // Host options and the DOS command line, as natively; velmor takes its module from them as the
  // native velmor does (one a run here).
  std::vector<std::string> arguments;
  int speakerRate = 0;          // the page's audio rate; 0: no listener, as fast as it computes
  bool velmorProgress = false;  // velmor hands its progress to the page (web_progress) each row
  // A rendering of the speakers' sound: no frames for the page, and the sound from the music's
  // first block on (as a listening file holds it).
  bool render = false;
};

// Why a run could not start (one line), or the run's exit code; -1 when the PC was stopped.
struct RunOutcome {
  int exitCode = 0;
  bool stopped = false;
  std::string error;
};

class WebSession {
 public:
  explicit WebSession(RunSettings settings) : settings_(std::move(settings)) {}
  RunOutcome run();

  // From the page, between two waits of the run.
  void press(pc::Keyboard::Key key);
  void requestStop() { stopRequested_ = true; }
  double emulatedSeconds() const { return machine_ ? static_cast<double>(machine_->now()) / pc::kSecond : 0.0; }

 private:
  void pace();
  void showFrame();

  RunSettings settings_;
  host::CommandLine line_;
  host::HostOptions options_;
  PageFiles files_;
  PageConsole console_;
  PageScreen screen_;
  PageSpeakers speakers_;
  std::optional<pc::Machine> machine_;
  std::optional<host::Session> session_;
  std::vector<std::uint32_t> lastScreen_;
  pc::Tick budget_ = 0;  // the run may go on without waiting up to this emulated time
  bool stopRequested_ = false;
};

}  // namespace web
