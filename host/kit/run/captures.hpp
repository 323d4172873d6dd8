// Everything a run writes of what the emulated PC showed and played: the WAV of the card's bytes
// (--wav), the listening file of what the speakers play (--audio), the video (--video), every frame (--frames), the
// screenshots at their times, and what the window's capture keys ask for (a screenshot, what you hear as a 16-bit
// 48 kHz WAV, the card's own bytes as --wav has them, a video, each under a new name in the capture folder). One object for every front end: the run feeds it the PC's retraces, sound and
// interrupt points, and it finishes every file when the run ends.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/kit/run/sinks.hpp"
#include "host/kit/files/wav_writer.hpp"
#include "host/kit/options/options.hpp"
#include "host/kit/run/messages.hpp"
#include "platform/machine.hpp"

namespace host {

class Captures {
 public:
  // A video whose program ended by itself shows its last screen this much longer.
  static constexpr pc::Tick kVideoTail = 3 * pc::kSecond;

  // Pictures and files leave through `sinks`, which outlive the captures.
  Captures(pc::Machine& machine, const HostOptions& options, Messages& messages, FileSinks& sinks);
  Captures(const Captures&) = delete;
  Captures& operator=(const Captures&) = delete;

  // Creates the output files and starts the video; false after a note naming the one that
  // cannot be made. With `soundWaits`, the WAV and the listening file are made when
  // soundStarts() is called.
  bool open(bool soundWaits = false);
  // The program's own sound begins here (velmor's song after the card's detection): the WAV and
  // the listening file record from now on.
  void soundStarts();

  // Screenshots due before the first retrace are taken from the power-on screen.
  void scheduleEarlyScreenshots();
  void retrace();
  void point();
  void sound(const std::uint8_t* samples, std::size_t bytes, int channels, int rate);
  // The run is over at emulated time `end` (`abandoned`: the PC was stopped, the program did not
  // end; `exitCode`: the program's). A program that failed (an exit code other than 0, or what
  // the run check finds) replaces no file that was there: what was captured goes beside it.
  void finish(pc::Tick end, bool abandoned, int exitCode = 0);

  // What a front end knows of a program that ended by itself with `exitCode` and still failed
  // (the intro's music could not be loaded): the note to show, and the reason the captures give.
  struct RunFailure {
    std::string note, reason;
  };
  std::function<std::optional<RunFailure>(int exitCode)> runCheck;

  // The front end shows every frame: render each retrace's picture once, for all who need it.
  void renderEveryFrame(bool on) { renderEveryFrame_ = on; }
  // The picture the display shows: the one scanned out at the last retrace.
  const std::vector<std::uint32_t>& shownFrame(int& width, int& height);

  // The capture keys.
  void captureScreenshot(bool large);
  // What you hear, through the speakers' path as --audio has it (Ctrl+F6).
  void toggleSoundRecording();
  // The card's bytes as it played them, as --wav has them (Alt+F6).
  void toggleCardRecording();
  void toggleVideoRecording();

  const HostOptions& options() const { return options_; }
  pc::Machine& machine() { return machine_; }

  // True when a file the options asked for could not be written whole.
  bool failed() const;
  std::int64_t framesWritten() const { return framesWritten_; }
  std::int64_t framesDrawn() const { return framesDrawn_; }
  const WavWriter& wav() const { return wav_; }
  // --stats lines: frames drawn, videos written.
  std::vector<std::string> statsLines() const;

 private:
  bool openWav();
  bool openAudio();
  void finishAudio(pc::Tick end, const std::optional<std::string>& incomplete);
  void stopSoundRecording(pc::Tick end);
  void writeScreenshot(const Screenshot& shot, std::string_view remark = {});
  void renderNow();
  void startVideo(VideoRecording& video, const std::filesystem::path& file, bool replace, std::int64_t firstFrame);
  void finishVideo(VideoRecording& video, pc::Tick end, pc::Tick tail, bool announced,
                   std::optional<std::string> incomplete = std::nullopt);
  void reportVideo(const VideoRecording::Result& result, bool announced, bool isMain);

  pc::Machine& machine_;
  const HostOptions& options_;
  Messages& messages_;
  FileSinks& sinks_;
  WavWriter wav_;
  std::unique_ptr<ListeningFile> audioFile_;      // --audio
  std::unique_ptr<ListeningFile> soundCapture_;   // Ctrl+F6
  WavWriter cardCapture_;                         // Alt+F6
  std::unique_ptr<VideoRecording> videoFile_;     // --video
  std::unique_ptr<VideoRecording> videoCapture_;  // Ctrl+F7
  std::optional<pc::EventQueue::Handle> videoCaptureStart_;
  std::vector<Screenshot> pending_;  // screenshots not yet taken, earliest first
  // Screenshots over a file that was there, taken and held until the run's end shows whether the
  // program failed (they then go beside the file).
  struct Held {
    Screenshot shot;
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
  };
  std::vector<Held> held_;
  std::vector<std::uint32_t> pixels_;
  int width_ = 0, height_ = 0;
  std::int64_t renderedFrame_ = -1;  // the retrace pixels_ holds, or -1
  bool renderEveryFrame_ = false;
  std::int64_t framesWritten_ = 0, framesDrawn_ = 0;
  bool framesFailed_ = false, videoFailed_ = false, screenshotFailed_ = false, wavOpenFailed_ = false,
       audioFailed_ = false, failedRun_ = false;
  std::vector<std::string> videoStats_;
};

}  // namespace host
