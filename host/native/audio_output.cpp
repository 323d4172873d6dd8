#include "host/native/audio_output.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {
constexpr int kDeviceRate = 48000;
constexpr double kRingSeconds = 1.0;
}  // namespace

AudioOutput::AudioOutput() : ring_(static_cast<std::size_t>(kDeviceRate * kRingSeconds) * 2) {}

AudioOutput::~AudioOutput() { close(); }

bool AudioOutput::open(const AudioSettings& settings, std::string* error) {
  const double latency = std::clamp(settings.latencyMs, 10, 500) / 1000.0;
  // SDL's dummy and disk drivers play nothing and time each buffer as a whole number of
  // milliseconds; at a rate where a buffer is one, their clock keeps time.
  const char* driver = SDL_GetCurrentAudioDriver();
  const bool timed = driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0);
  const int rate = timed ? 32000 : kDeviceRate;
  // A device buffer of about a quarter of the latency, in a power of two of frames.
  const double quarter = rate * latency / 4;
  int samples = timed ? 256 : 128;
  while (samples < 4096 && std::fabs(std::log2(samples * 2 / quarter)) < std::fabs(std::log2(samples / quarter)))
    samples *= 2;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(samples);
  want.callback = &AudioOutput::Callback;
  want.userdata = this;
  device_ =
      SDL_OpenAudioDevice(nullptr, 0, &want, &spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  filter_.setup(spec_.freq, settings.volumePercent);
  // The ring was sized for 48 kHz; a faster device just has a shorter ring.
  const double cushion = std::max(latency - static_cast<double>(spec_.samples) / spec_.freq, 0.004);
  primeFloats_ = static_cast<std::size_t>(spec_.freq * cushion) * 2;
  priming_ = true;
  fade_ = FadeOut{};
  fadeFrames_ = -1;
  faded_ = false;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioOutput::fadeOut(int ms) {
  if (!device_ || fadeFrames_.load() >= 0 || faded_.load()) return;
  fadeFrames_ = std::max(0, spec_.freq * ms / 1000);
}

void AudioOutput::close() {
  if (device_) {
    fadeOut();
    // The fade is heard within a device buffer or two; a device that has stopped calling back
    // is not waited for long.
    const auto buffers = static_cast<Uint32>(1000.0 * spec_.samples / std::max(spec_.freq, 1));
    const Uint32 until = SDL_GetTicks() + 3 * buffers + FadeOut::kMilliseconds + 20;
    while (!faded_.load() && SDL_GetTicks() < until) SDL_Delay(1);
    SDL_CloseAudioDevice(device_);  // waits for a running callback
  }
  device_ = 0;
  line_.reset();
}

double AudioOutput::averageLatencySeconds() const {
  // The callback adds to these under the device's lock.
  if (device_) SDL_LockAudioDevice(device_);
  const double sum = fillSum_;
  const auto count = fillCount_;
  if (device_) SDL_UnlockAudioDevice(device_);
  if (count == 0 || spec_.freq == 0) return 0.0;
  return (sum / static_cast<double>(count) + spec_.samples) / spec_.freq;
}

void AudioOutput::play(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, float gainLeft,
                       float gainRight) {
  if (!device_ || bytes == 0 || channels < 1 || rate < 1) return;
  const bool starts = !line_;
  if (!line_) line_.emplace(spec_.freq);
  scratch_.clear();
  line_->play(samples, bytes, channels, rate, {gainLeft, gainRight}, starts, scratch_);
  write(scratch_.data(), scratch_.size() / 2);
}

void AudioOutput::write(const float* stereo, std::size_t frames) {
  if (!device_ || frames == 0) return;
  if (stereo != scratch_.data()) scratch_.assign(stereo, stereo + 2 * frames);
  filter_.process(scratch_.data(), frames);
  const std::size_t taken = ring_.push(scratch_.data(), 2 * frames);
  dropped_ += (2 * frames - taken) / 2;
}

void SDLCALL AudioOutput::Callback(void* self, Uint8* stream, int len) {
  static_cast<AudioOutput*>(self)->fill(reinterpret_cast<float*>(stream),
                                        static_cast<std::size_t>(len) / sizeof(float));
}

void AudioOutput::fill(float* out, std::size_t floats) {
  if (const int frames = fadeFrames_.exchange(-1); frames >= 0) fade_.begin(frames);
  if (fade_.finished()) {
    std::fill(out, out + floats, 0.0f);
    faded_ = true;
    return;
  }
  fillFromRing(out, floats);
  fade_.apply(out, floats / 2);
}

void AudioOutput::fillFromRing(float* out, std::size_t floats) {
  const std::size_t waiting = ring_.size();
  fill_.store(0.9 * fill_.load(std::memory_order_relaxed) + 0.1 * static_cast<double>(waiting / 2),
              std::memory_order_relaxed);
  if (priming_) {
    if (waiting < std::min(primeFloats_, ring_.capacity() / 2)) {
      std::fill(out, out + floats, 0.0f);
      return;
    }
    priming_ = false;
  }
  fillSum_ += static_cast<double>(waiting / 2);
  ++fillCount_;
  const std::size_t got = ring_.pop(out, floats);
  if (got < floats) {
    std::fill(out + got, out + floats, 0.0f);
    // Ran dry: wait for the cushion again.
    priming_ = true;
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace host
