#include "host/sound/resampler.hpp"

namespace host {

void Resampler::setFormat(int channels, int inRate, int outRate) {
  channels_ = channels;
  inRate_ = inRate;
  outRate_ = outRate;
  phase_ = 0;
}

void Resampler::setOutRate(int outRate) {
  if (outRate < 1 || outRate == outRate_) return;
  if (outRate_ > 0) phase_ = phase_ * outRate / outRate_;
  outRate_ = outRate;
}

void Resampler::process(const std::uint8_t* samples, std::size_t bytes, float gainLeft, float gainRight,
                        std::vector<float>& out) {
  if (channels_ < 1 || inRate_ < 1 || outRate_ < 1) return;
  const std::size_t frames = bytes / static_cast<std::size_t>(channels_);
  out.reserve(out.size() + 2 * (frames * outRate_ / inRate_ + 2));
  const float scale = 1.0f / static_cast<float>(outRate_);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* frame = samples + f * channels_;
    const float left = (static_cast<float>(frame[0]) - 128.0f) / 128.0f;
    const float right = channels_ > 1 ? (static_cast<float>(frame[1]) - 128.0f) / 128.0f : left;
    for (; phase_ < outRate_; phase_ += inRate_) {
      const float t = static_cast<float>(phase_) * scale;
      out.push_back((previous_[0] + (left - previous_[0]) * t) * gainLeft);
      out.push_back((previous_[1] + (right - previous_[1]) * t) * gainRight);
    }
    phase_ -= outRate_;
    previous_[0] = left;
    previous_[1] = right;
  }
}

}  // namespace host
