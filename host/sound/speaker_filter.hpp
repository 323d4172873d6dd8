// What the speakers do to the line level the card's path gives (host/sound/line_out.hpp, whose
// coupling capacitor has taken the card's offset away): their amplification, set by the volume,
// then the limits of the output. Nothing here has a memory, so a fade made before it ends in
// silence after it. A WAV recording keeps the card's bytes untouched instead.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace host {

class SpeakerFilter {
 public:
  // What 100% volume adds to the card's line level.
  static constexpr double kAmplificationDb = 20.0;

  static float GainForVolume(int percent) {
    return static_cast<float>(percent / 100.0 * std::pow(10.0, kAmplificationDb / 20.0));
  }

  SpeakerFilter(int rate = 48000, int volumePercent = 100) { setup(rate, volumePercent); }

  // The rate is the stream's; the speakers' effect does not depend on it.
  void setup(int /*rate*/, int volumePercent) { gain_ = GainForVolume(volumePercent); }
  float gain() const { return gain_; }

  // In place, on interleaved stereo frames.
  void process(float* stereo, std::size_t frames) {
    for (std::size_t i = 0; i < 2 * frames; ++i) stereo[i] = std::clamp(stereo[i] * gain_, -1.0f, 1.0f);
  }

 private:
  float gain_ = 1.0f;
};

}  // namespace host
