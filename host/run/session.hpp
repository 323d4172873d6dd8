// What every front end does with a run of the program: mirror the console to standard output
// as UTF-8, press the scripted keys, stop the emulated PC at --until, write the frames, the
// screenshots, the WAV and the video, make the captures the window's keys ask for, and turn
// Ctrl+C in the terminal into a key and SIGTERM into what closing the window does, so that the
// program ends through its own exit path and every capture is complete. A front end adds its own
// hooks (window, pacing, speakers).
#pragma once
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/options/options.hpp"
#include "host/capture/video_capture.hpp"
#include "host/capture/wav_writer.hpp"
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
  // After a request to end (a closed window, SIGTERM), the program has this much emulated time
  // to end by itself before the emulated PC is stopped.
  static constexpr pc::Tick kEndGrace = 5 * pc::kSecond;
  // A video whose program ended by itself shows its last screen this much longer.
  static constexpr pc::Tick kVideoTail = 3 * pc::kSecond;

  Session(pc::Machine& machine, const HostOptions& options, std::ostream& out, std::ostream& notes);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Creates the output files and starts the video; false after a note naming the one that
  // cannot be made.
  bool openOutputs();

  // Runs the program with the session's hooks, each followed by the front end's own.
  RunResult run(const std::function<void()>& program, const pc::HostHooks& frontEnd = {});

  // From inside a hook or event: stops the emulated PC at once (at emulated time `at`, by
  // default the machine's); the program is abandoned, its exit chain does not run.
  [[noreturn]] void abandon(std::string reason, std::optional<pc::Tick> at = std::nullopt);

  // Asks the program to end as closing the window does: an Escape; the second time, or when the
  // program is still running kEndGrace later, the PC is stopped with the note `stopNote`.
  void requestEnd(std::string stopNote);

  // Whether a SIGTERM asked the program to end: the process should then end with it.
  bool terminated() const { return terminated_; }

  // Takes one pending Ctrl+C, or SIGTERM, from outside, if any.
  static bool takeInterrupt();
  static bool takeTermination();

  // The front end shows every frame: render each retrace's picture once, for all who need it.
  void renderEveryFrame(bool on) { renderEveryFrame_ = on; }
  // The picture the display shows: the one scanned out at the last retrace.
  const std::vector<std::uint32_t>& shownFrame(int& width, int& height);

  // The capture keys: a screenshot (the screen's pixels, or the 1600x1200 copy), and starting or
  // stopping a WAV of the sound or a video, each into the capture folder under a new name.
  void captureScreenshot(bool large);
  void toggleSoundRecording();
  void toggleVideoRecording();

  pc::Machine& machine() { return machine_; }
  const HostOptions& options() const { return options_; }
  // Starts a one-line note on the notes stream, after the program's name.
  std::ostream& note();
  // A line on standard output, after the program's name: what a capture key made.
  void announce(const std::string& line);
  std::int64_t framesWritten() const { return framesWritten_; }
  std::int64_t framesDrawn() const { return framesDrawn_; }
  // --stats lines of the session's own (frames drawn, video written).
  std::vector<std::string> statsLines() const;

 private:
  void onRetrace();
  void onPoint();
  void onAudio(const std::uint8_t* samples, std::size_t bytes, int channels, int rate);
  void writeScreenshot(const Screenshot& shot, std::string_view remark = {});
  void renderNow();
  void startVideo(VideoCapture& video, const std::filesystem::path& file, bool replace, std::int64_t firstFrame);
  void finishVideo(VideoCapture& video, pc::Tick end, pc::Tick tail, bool announced);
  void finishCaptures(const RunResult& result);

  pc::Machine& machine_;
  const HostOptions& options_;
  std::ostream& out_;
  std::ostream& notes_;
  WavWriter wav_;
  WavWriter soundCapture_;  // Ctrl+F6
  VideoCapture video_;      // --video
  VideoCapture videoCapture_;  // Ctrl+F7
  std::optional<pc::EventQueue::Handle> videoCaptureStart_;
  std::vector<Screenshot> pending_;  // screenshots not yet taken, earliest first
  std::vector<std::uint32_t> pixels_;
  int width_ = 0, height_ = 0;
  std::int64_t renderedFrame_ = -1;  // the retrace pixels_ holds, or -1
  bool renderEveryFrame_ = false;
  bool running_ = false;
  std::int64_t framesWritten_ = 0, framesDrawn_ = 0;
  bool framesFailed_ = false;
  int endRequests_ = 0;
  bool terminated_ = false;
  pc::Tick endRequestedAt_ = 0;
  std::string stopNote_;
  void (*previousSigint_)(int) = SIG_DFL;
  void (*previousSigterm_)(int) = SIG_DFL;
  bool signalsInstalled_ = false;
  std::vector<std::string> videoStats_;
};

}  // namespace host
