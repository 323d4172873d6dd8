// The speakers: what the card plays, through the card's mixer volumes, its line output (coupling
// capacitor, resampling) and the speakers' amplification, to the host's audio device in real time. The emulation
// thread puts stereo floats at the device's rate into a lock-free ring; the device's callback,
// the only other thread, takes them out. The emulation never waits for the device: a full ring
// drops, an empty one plays silence and counts an underrun, then waits for its cushion again.
//
// Latency: the ring is kept about (latency - one device buffer) full and the device takes a
// buffer of about a quarter of the latency at a time, so what the card plays is heard about
// `latencyMs` later. The ring's fill, as the callback sees it, is published so that the front end
// can keep the emulated clock on the device's clock. Closing fades the sound out over a few
// milliseconds rather than stopping it on a step.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/native/spsc_ring.hpp"
#include "host/kit/sound/fade_out.hpp"
#include "host/kit/sound/line_out.hpp"
#include "host/kit/sound/speaker_filter.hpp"

namespace host {

struct AudioSettings {
  int latencyMs = 40;
  int volumePercent = 100;
};

class AudioOutput {
 public:
  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the default device (SDL's audio subsystem must be up); false with the reason.
  bool open(std::string* error) { return open(AudioSettings{}, error); }
  bool open(const AudioSettings& settings, std::string* error);
  bool isOpen() const { return device_ != 0; }
  // Holds the device where it is (no callbacks, no underruns) until it is let go on.
  void pause(bool paused) {
    if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }
  // Fades out what is about to play, waits for the fade to be heard, and closes the device.
  void close();
  // What plays from now on fades to silence over `ms` (the stream that follows is not heard).
  void fadeOut(int ms = FadeOut::kMilliseconds);

  // Emulation thread: the card's bytes as it took them, with the mixer's gain per side.
  void play(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, float gainLeft, float gainRight);
  // Emulation thread: interleaved stereo frames at the device's rate, already timed, at the
  // card's line level (host/kit/sound/audio_timeline.hpp).
  void write(const float* stereo, std::size_t frames);

  int deviceRate() const { return spec_.freq; }
  int deviceBufferFrames() const { return spec_.samples; }
  // The ring's fill the device should find, and what it found lately (frames, smoothed).
  std::size_t targetFrames() const { return primeFloats_ / 2; }
  double recentFillFrames() const { return fill_.load(std::memory_order_relaxed); }
  std::uint64_t droppedFrames() const { return dropped_; }
  std::uint64_t underruns() const { return underruns_.load(); }
  // Average time from the ring's input to the speaker while sound played: ring plus device buffer.
  double averageLatencySeconds() const;

 private:
  static void SDLCALL Callback(void* self, Uint8* stream, int len);
  void fill(float* out, std::size_t floats);
  void fillFromRing(float* out, std::size_t floats);

  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  SpscRing<float> ring_;  // interleaved stereo frames at the device's rate

  // Emulation thread only.
  std::optional<LineOut> line_;
  SpeakerFilter filter_;
  std::vector<float> scratch_;
  std::uint64_t dropped_ = 0;

  // Callback thread only, apart from the atomics.
  FadeOut fade_;
  std::atomic<int> fadeFrames_{-1};  // asked by fadeOut(), taken by the callback
  std::atomic<bool> faded_{false};
  bool priming_ = true;
  std::size_t primeFloats_ = 0;  // set before the device starts, then only read
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<double> fill_{0.0};
  double fillSum_ = 0;  // frames in the ring at each callback that played sound
  std::uint64_t fillCount_ = 0;
};

}  // namespace host
