// What lies between the card's line output and the listener's ears, applied to the stream of
// stereo floats the speakers (and a video's sound track) get: the output's coupling capacitor,
// a gentle high-pass of a few hertz that takes away the large steady offset the player's 8-bit
// output sits on (its silence is far below the middle), then the speakers' amplification, then
// the limits of the output. A WAV recording keeps the card's bytes untouched instead.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace host {

class SpeakerFilter {
 public:
  static constexpr double kCornerHz = 5.0;
  // What 100% volume adds to the card's line level.
  static constexpr double kAmplificationDb = 20.0;

  static float GainForVolume(int percent) {
    return static_cast<float>(percent / 100.0 * std::pow(10.0, kAmplificationDb / 20.0));
  }

  SpeakerFilter(int rate = 48000, int volumePercent = 100) { setup(rate, volumePercent); }

  void setup(int rate, int volumePercent) {
    pole_ = static_cast<float>(std::exp(-2.0 * 3.14159265358979 * kCornerHz / std::max(rate, 1)));
    gain_ = GainForVolume(volumePercent);
  }
  float gain() const { return gain_; }

  // In place, on interleaved stereo frames.
  void process(float* stereo, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
      for (int side = 0; side < 2; ++side) {
        const float x = stereo[2 * i + side];
        float y = x - lastIn_[side] + pole_ * lastOut_[side];
        if (std::fabs(y) < 1e-20f) y = 0.0f;  // no denormals in long silences
        lastIn_[side] = x;
        lastOut_[side] = y;
        stereo[2 * i + side] = std::clamp(y * gain_, -1.0f, 1.0f);
      }
    }
  }

 private:
  float pole_ = 0.0f, gain_ = 1.0f;
  float lastIn_[2] = {0.0f, 0.0f}, lastOut_[2] = {0.0f, 0.0f};
};

}  // namespace host
