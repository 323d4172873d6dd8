// A run of a program on the emulated PC, as every front end makes it: the console mirrored to
// its stream as UTF-8, the scripted keys pressed and the PC stopped at --until, an interrupt from
// outside (Ctrl+C in the terminal) turned into a key and a termination into what closing the
// window does, so that the program ends through its own exit path; and the captures fed through
// the front end's sinks and finished. A front end adds its own hooks (window, pacing, speakers).
#pragma once
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/kit/run/captures.hpp"
#include "host/kit/options/options.hpp"
#include "host/kit/run/messages.hpp"
#include "host/kit/keys/run_keys.hpp"
#include "host/kit/run/stop_requests.hpp"
#include "platform/machine.hpp"

namespace host {

// Connects what the program tells its host (its music starting) to a run's captures, before the
// program starts; the captures then record the sound from that moment.
using ConnectCaptures = std::function<void(Captures&)>;

struct RunResult {
  int exitCode = 0;
  bool abandoned = false;  // the emulated PC was stopped before the program ended
  pc::Tick endedAt = 0;    // emulated time at the end
};

class Session {
 public:
  // After a request to end (a closed window, SIGTERM), the program has this much emulated time
  // to end by itself before the emulated PC is stopped.
  static constexpr pc::Tick kEndGrace = 5 * pc::kSecond;

  // `sinks` and `stops` (none: nothing from outside) outlive the session.
  Session(pc::Machine& machine, const HostOptions& options, std::ostream& out, std::ostream& notes, FileSinks& sinks,
          StopRequests* stops = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Creates the output files; false after a note naming the one that cannot be made.
  bool openOutputs(bool soundWaits = false) { return captures_.open(soundWaits); }

  // Runs the program with the session's hooks, each followed by the front end's own.
  RunResult run(const std::function<void()>& program, const pc::HostHooks& frontEnd = {});

  // From inside a hook or event: stops the emulated PC at once (at emulated time `at`, by
  // default the machine's); the program is abandoned, its exit chain does not run. The reason is
  // noted; an empty one says nothing (a page whose user has moved on).
  [[noreturn]] void abandon(std::string reason, std::optional<pc::Tick> at = std::nullopt);

  // Asks the program to end as closing the window does: an Escape; the second time, or when the
  // program is still running kEndGrace later, the PC is stopped with the note `stopNote`.
  void requestEnd(std::string stopNote);

  // The end of a run, as every front end gives it: with --stats, the captures' lines and then the
  // front end's own (`frontEndStats`); returns the exit code of the run: the program's, or 1 when
  // it ended well but a capture the options asked for could not be written whole.
  int end(const RunResult& result, const std::vector<std::string>& frontEndStats = {});

  // Whether a termination asked the program to end: the process should then end with it.
  bool terminated() const { return terminated_; }

  pc::Machine& machine() { return machine_; }
  const HostOptions& options() const { return options_; }
  Captures& captures() { return captures_; }
  Messages& messages() { return messages_; }
  std::ostream& note() { return messages_.note(); }
  void announce(const std::string& line) { messages_.announce(line); }

 private:
  void onPoint();

  pc::Machine& machine_;
  const HostOptions& options_;
  Messages messages_;
  Captures captures_;
  StopRequests* stops_;
  bool running_ = false;
  int endRequests_ = 0;
  bool terminated_ = false;
  pc::Tick endRequestedAt_ = 0;
  std::string stopNote_;
};

}  // namespace host
