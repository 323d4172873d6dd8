/*
 * Moves sound from play(), which resamples into scratch_ and pushes to ring_, to fill(), which the
 * device calls through Callback() to empty it. priming_ holds the output silent until ring_ has
 * enough to start on. Both sides work with interleaved stereo floats, so frame counts are doubled
 * or halved where they meet the ring.
 */
#include "host/audio_output.hpp"

#include <algorithm>
#include <cstring>

namespace host {

namespace {
constexpr int kDeviceRate = 48000;
constexpr double kFirstCushionSeconds = 0.06;
constexpr double kLargestCushionSeconds = 0.25;
constexpr double kRingSeconds = 1.0;
}  // namespace

AudioOutput::AudioOutput() : ring_(static_cast<std::size_t>(kDeviceRate * kRingSeconds) * 2) {}

AudioOutput::~AudioOutput() { close(); }

bool AudioOutput::open(std::string* error) {
  SDL_AudioSpec want{};
  want.freq = kDeviceRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = &AudioOutput::Callback;
  want.userdata = this;
  // Only the rate may differ from what was asked; SDL converts the rest, so fill() can count on
  // stereo floats.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // The ring was sized for 48 kHz; a faster device just has a shorter ring.
  primeFloats_ = static_cast<std::size_t>(spec_.freq * kFirstCushionSeconds) * 2;
  priming_ = true;
  // The device opens paused, so the callback first runs after spec_ and the priming fields are
  // set.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioOutput::close() {
  if (device_) SDL_CloseAudioDevice(device_);  // waits for a running callback
  device_ = 0;
  resampler_ = Resampler{};
}

void AudioOutput::play(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, float gainLeft,
                       float gainRight) {
  if (!device_ || bytes == 0 || channels < 1 || rate < 1) return;
  if (channels != resampler_.channels() || rate != resampler_.inRate()) resampler_.setFormat(channels, rate, spec_.freq);
  scratch_.clear();
  resampler_.process(samples, bytes, gainLeft, gainRight, scratch_);
  const std::size_t taken = ring_.push(scratch_.data(), scratch_.size());
  dropped_ += (scratch_.size() - taken) / 2;
}

void SDLCALL AudioOutput::Callback(void* self, Uint8* stream, int len) {
  static_cast<AudioOutput*>(self)->fill(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float));
}

void AudioOutput::fill(float* out, std::size_t floats) {
  if (priming_) {
    // Half the ring caps the goal: at 192 kHz the longest cushion, 96000 floats, would equal the
    // size asked for ring_.
    if (ring_.size() < std::min(primeFloats_, ring_.capacity() / 2)) {
      std::fill(out, out + floats, 0.0f);
      return;
    }
    priming_ = false;
  }
  const std::size_t got = ring_.pop(out, floats);
  if (got < floats) {
    std::fill(out + got, out + floats, 0.0f);
    // Ran dry: wait for a longer cushion, so that bursty delivery stops breaking up.
    priming_ = true;
    // At 48 kHz the goal goes from 5760 floats to 7200, then 9000, and stops at 24000.
    primeFloats_ = std::min(primeFloats_ * 5 / 4, static_cast<std::size_t>(spec_.freq * kLargestCushionSeconds) * 2);
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace host
