// The speakers: what the card plays, through the card's mixer volumes, to the host's audio
// device in real time. The emulation thread converts the card's 8-bit samples at the card's rate
// to the device's rate and format (following the card when it changes rate or channels) and puts
// them in a lock-free ring; the device's callback, the only other thread, takes them out. The emulation never waits for the device: a full ring drops, an empty one
// plays silence and then waits for a longer cushion before it starts again.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/resampler.hpp"
#include "host/spsc_ring.hpp"

namespace host {

class AudioOutput {
 public:
  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the default device (SDL's audio subsystem must be up); false with the reason.
  bool open(std::string* error);
  bool isOpen() const { return device_ != 0; }
  void close();

  // Emulation thread: the card's bytes as it took them, with the mixer's gain per side.
  void play(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, float gainLeft, float gainRight);

  int deviceRate() const { return spec_.freq; }
  std::uint64_t droppedFrames() const { return dropped_; }
  std::uint64_t underruns() const { return underruns_.load(); }

 private:
  static void SDLCALL Callback(void* self, Uint8* stream, int len);
  void fill(float* out, std::size_t floats);

  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  SpscRing<float> ring_;  // interleaved stereo frames at the device's rate

  // Emulation thread only.
  Resampler resampler_;
  std::vector<float> scratch_;
  std::uint64_t dropped_ = 0;

  // Callback thread only, apart from the counter.
  bool priming_ = true;
  std::size_t primeFloats_ = 0;
  std::atomic<std::uint64_t> underruns_{0};
};

}  // namespace host
