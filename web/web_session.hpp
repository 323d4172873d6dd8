// One run of a program on the emulated PC for a web page: what the native session does for a
// run (scripted keys, --until, screenshots at emulated times, the WAV of the card's bytes),
// plus the page's own side: every frame and the speakers' sound (through the native programs'
// path) handed to the page, and the
// clock paced by the page's audio clock through a wait that suspends the run (JSPI).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/files/wav_writer.hpp"
#include "host/kit/sound/audio_timeline.hpp"
#include "host/kit/options/options.hpp"
#include "platform/machine.hpp"
#include "host/kit/sound/speaker_filter.hpp"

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

// Why a run could not start (one line), or the program's exit code; -1 when the PC was stopped.
struct RunOutcome {
  int exitCode = 0;
  bool stopped = false;
  std::string error;
};

class WebSession {
 public:
  explicit WebSession(RunSettings settings);
  RunOutcome run();

  // From the page, between two waits of the run.
  void press(pc::Keyboard::Key key);
  void requestStop() { stopRequested_ = true; }
  double emulatedSeconds() const { return machine_ ? static_cast<double>(machine_->now()) / pc::kSecond : 0.0; }

 private:
  void onRetrace();
  void onPoint();
  void onAudio(const std::uint8_t* samples, std::size_t bytes, int channels, int rate);
  void handSound();
  void onConsole(std::string_view text);
  void handFrame(int kind, pc::Tick at, int index);
  void handShot(std::size_t index);  // once each
  void startRecording();

  RunSettings settings_;
  host::CommandLine line_;
  std::optional<pc::Machine> machine_;
  std::vector<host::Screenshot> pending_;  // in order of time; numbered so for the page
  std::vector<bool> taken_;
  std::vector<std::uint32_t> pixels_;
  std::vector<std::uint8_t> rgba_;
  int width_ = 0, height_ = 0;
  host::WavWriter wav_;
  bool recording_ = false;
  // The speakers' path of the native programs: the card's line out on the emulated clock, and
  // the speakers. Live from power-on; a rendering from the music's first block, as a file.
  std::optional<host::AudioTimeline> timeline_;
  host::SpeakerFilter speakerFilter_;
  std::vector<float> speakers_;
  std::vector<std::int16_t> pcm_;
  pc::Tick budget_ = 0;  // the run may go on without waiting up to this emulated time
  bool stopRequested_ = false;
};

}  // namespace web
