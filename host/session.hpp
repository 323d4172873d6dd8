// What every front end does with a run of the program: mirror the console to standard output
// as UTF-8, press the scripted keys, stop the emulated PC at --until, write the frames, the
// screenshots and the WAV, and turn Ctrl+C in the terminal into a key so that the program ends
// through its own exit path. A front end adds its own hooks (window, pacing, speakers).
#pragma once
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/options.hpp"
#include "host/wav_writer.hpp"
#include "platform/machine.hpp"

namespace host {

// The key a script or Ctrl+C presses, as the BIOS stores it.
constexpr pc::Keyboard::Key kScriptedKey{0x39, ' '};
constexpr pc::Keyboard::Key kCtrlC{0x2E, 0x03};
constexpr pc::Keyboard::Key kEscape{0x01, 0x1B};

struct RunResult {
  int exitCode = 0;
  bool abandoned = false;  // the emulated PC was stopped before the program ended
  pc::Tick endedAt = 0;    // emulated time at the end
};

class Session {
 public:
  Session(pc::Machine& machine, const HostOptions& options, std::ostream& out, std::ostream& notes);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Creates the output files; false after a note naming the one that cannot be made.
  bool openOutputs();

  // Runs the program with the session's hooks, each followed by the front end's own.
  RunResult run(const std::function<void()>& program, const pc::HostHooks& frontEnd = {});

  // From inside a hook or event: stops the emulated PC at once (at emulated time `at`, by
  // default the machine's); the program is abandoned, its exit chain does not run.
  [[noreturn]] void abandon(std::string reason, std::optional<pc::Tick> at = std::nullopt);

  // Takes one pending Ctrl+C from the terminal, if any.
  static bool takeInterrupt();

  pc::Machine& machine() { return machine_; }
  // Starts a one-line note on the notes stream, after the program's name.
  std::ostream& note();
  std::int64_t framesWritten() const { return framesWritten_; }

 private:
  void onRetrace();
  void onPoint();
  void writeScreenshot(const Screenshot& shot, std::string_view remark = {});
  void renderNow();

  pc::Machine& machine_;
  const HostOptions& options_;
  std::ostream& out_;
  std::ostream& notes_;
  WavWriter wav_;
  std::vector<Screenshot> pending_;  // screenshots not yet taken, earliest first
  std::vector<std::uint32_t> pixels_;
  int width_ = 0, height_ = 0;
  std::int64_t framesWritten_ = 0;
  bool framesFailed_ = false;
  void (*previousSigint_)(int) = SIG_DFL;
  bool sigintInstalled_ = false;
};

}  // namespace host
