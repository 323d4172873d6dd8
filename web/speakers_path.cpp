/*
 * Resamples unsigned 8-bit sound to stereo floats, then filters, amplifies and clips the newly
 * appended part in place. setup must come first with a positive rate, or process returns without
 * output. Phase, previous frame and filter memory persist between calls, so consecutive blocks
 * join without a seam.
 */
#include "web/speakers_path.hpp"

#include <algorithm>
#include <cmath>

namespace web {

void SpeakersPath::setup(int outRate, int volumePercent) {
  outRate_ = outRate;
  pole_ = static_cast<float>(std::exp(-2.0 * 3.14159265358979 * kCornerHz / std::max(outRate, 1)));
  // 20 dB is a factor of 10, so 100 percent gives a gain of 10 and 50 percent gives 5.
  gain_ = static_cast<float>(volumePercent / 100.0 * std::pow(10.0, kAmplificationDb / 20.0));
}

void SpeakersPath::process(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, float gainLeft,
                           float gainRight, std::vector<float>& out) {
  if (channels < 1 || rate < 1 || outRate_ < 1) return;
  // A new format restarts the phase but keeps previous_, so interpolation continues from the last
  // level.
  if (channels != channels_ || rate != inRate_) {
    channels_ = channels;
    inRate_ = rate;
    phase_ = 0;
  }
  const std::size_t frames = bytes / static_cast<std::size_t>(channels_);
  const std::size_t first = out.size();
  out.reserve(first + 2 * (frames * outRate_ / inRate_ + 2));
  const float scale = 1.0f / static_cast<float>(outRate_);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* frame = samples + f * channels_;
    const float left = (static_cast<float>(frame[0]) - 128.0f) / 128.0f * gainLeft;
    const float right =
        (channels_ > 1 ? (static_cast<float>(frame[1]) - 128.0f) / 128.0f : left / gainLeft) * gainRight;
    // From 22050 to 44100, phase_ takes 0 and 22050, giving t = 0 and 0.5, then returns to 0 for
    // the next frame.
    for (; phase_ < outRate_; phase_ += inRate_) {
      const float t = static_cast<float>(phase_) * scale;
      out.push_back(previous_[0] + (left - previous_[0]) * t);
      out.push_back(previous_[1] + (right - previous_[1]) * t);
    }
    phase_ -= outRate_;
    previous_[0] = left;
    previous_[1] = right;
  }
  for (std::size_t i = first; i < out.size(); i += 2)
    for (int side = 0; side < 2; ++side) {
      const float x = out[i + side];
      float y = x - lastIn_[side] + pole_ * lastOut_[side];
      if (std::fabs(y) < 1e-20f) y = 0.0f;  // no denormals in long silences
      lastIn_[side] = x;
      lastOut_[side] = y;
      out[i + side] = std::clamp(y * gain_, -1.0f, 1.0f);
    }
}

}  // namespace web
