// What lies between the card's line output (host/sound/line_out.hpp) and the listener's ears,
// applied to the stream of stereo floats the speakers, a video's sound track and a listening file
// get: the amplifier's own input coupling, a gentle high-pass of a few hertz (the line output's
// capacitor has taken the card's offset away already; this one keeps any other away), then the
// speakers' amplification, then the limits of the output. A WAV keeps the card's bytes instead.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "host/sound/line_coupling.hpp"

namespace host {

class SpeakerFilter {
 public:
  static constexpr double kCornerHz = LineCoupling::kCornerHz;
  // What 100% volume adds to the card's line level.
  static constexpr double kAmplificationDb = 20.0;

  static float GainForVolume(int percent) {
    return static_cast<float>(percent / 100.0 * std::pow(10.0, kAmplificationDb / 20.0));
  }

  SpeakerFilter(int rate = 48000, int volumePercent = 100) { setup(rate, volumePercent); }

  void setup(int rate, int volumePercent) {
    coupling_.setRate(rate);
    gain_ = GainForVolume(volumePercent);
  }
  float gain() const { return gain_; }

  // In place, on interleaved stereo frames.
  void process(float* stereo, std::size_t frames) {
    coupling_.process(stereo, frames);
    for (std::size_t i = 0; i < 2 * frames; ++i) stereo[i] = std::clamp(stereo[i] * gain_, -1.0f, 1.0f);
  }

 private:
  LineCoupling coupling_;
  float gain_ = 1.0f;
};

}  // namespace host
