/*
 * Turns runs of 8-bit card samples, and the rests between them, into a line signal at the output
 * rate. Both play() and rest() fill line_ at the card's rate, pass it through the coupling
 * capacitor and hand it to the resampler. The capacitor's charge, the last level and the glide
 * carry over between calls, so calls must come in stream order.
 */
#include "host/kit/sound/line_out.hpp"

#include <cmath>

#include "host/kit/sound/fade_out.hpp"

namespace host {

LineOut::LineOut(int outRate) : outRate_(outRate), rate_(outRate) { setCardRate(outRate); }

void LineOut::setCardRate(int cardRate) {
  if (cardRate < 1 || cardRate == cardRate_) return;
  cardRate_ = cardRate;
  // The capacitor works ahead of the resampler, so its time constant follows the card's rate and
  // not the output rate.
  coupling_.setRate(cardRate);
  resampler_.setRatio(rate_ / cardRate_);
}

void LineOut::setOutRate(double rate) {
  if (rate <= 0) return;
  rate_ = rate;
  resampler_.setRatio(rate_ / cardRate_);
}

void LineOut::play(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain,
                   bool starts, std::vector<float>& out) {
  if (channels < 1 || cardRate < 1) return;
  const std::size_t frames = bytes / static_cast<std::size_t>(channels);
  if (frames == 0) return;
  setCardRate(cardRate);
  const bool mono = channels == 1 && gain.left == gain.right;
  // Charging first makes both sides' inputs equal, which balanced() requires. If their outputs
  // still differ, the stereo path below takes the run, already charged.
  if (mono && starts) {
    const float first = (static_cast<float>(samples[0]) - 128.0f) / 128.0f * gain.left;
    coupling_.charge(first, first);
    starts = false;
  }
  if (mono && coupling_.balanced()) {
    // The same on both sides: made once.
    line_.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) line_[f] = (static_cast<float>(samples[f]) - 128.0f) / 128.0f * gain.left;
    // Taken before the capacitor overwrites line_ in place: a later rest glides from the card's
    // level, not from the filtered output.
    level_[0] = level_[1] = line_[frames - 1];
    // Marks that the next rest must begin a new glide.
    glided_ = -1;
    coupling_.processMono(line_.data(), frames);
    resampler_.process(line_.data(), line_.data(), frames, out);
    return;
  }
  line_.resize(2 * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* frame = samples + f * static_cast<std::size_t>(channels);
    const float left = (static_cast<float>(frame[0]) - 128.0f) / 128.0f;
    const float right = channels > 1 ? (static_cast<float>(frame[1]) - 128.0f) / 128.0f : left;
    line_[2 * f] = left * gain.left;
    line_[2 * f + 1] = right * gain.right;
  }
  if (starts) coupling_.charge(line_[0], line_[1]);
  level_[0] = line_[2 * frames - 2];
  level_[1] = line_[2 * frames - 1];
  glided_ = -1;
  coupling_.process(line_.data(), frames);
  resampler_.process(line_.data(), frames, out);
}

void LineOut::rest(double frames, std::vector<float>& out) {
  if (frames <= 0) return;
  // The fraction is carried so that short rests do not lose time: at 22050 to 48000 Hz, 100 frames
  // need 45.94 card frames; 45 are made now, and the next 100 make 46.
  const double in = frames / resampler_.ratio() + restCarry_;
  const auto n = static_cast<std::size_t>(std::floor(in));
  restCarry_ = in - static_cast<double>(n);
  if (n == 0) return;
  if (glided_ < 0) {
    // The card has just stopped: glide from its last sample to the capacitor's level.
    for (int side = 0; side < 2; ++side) {
      // Saved before level_ is replaced by the glide's target.
      glideFrom_[side] = level_[side];
      level_[side] = coupling_.charge(side);
    }
    glided_ = 0;
  }
  const std::int64_t glide = FadeOut::FramesAt(cardRate_);
  line_.resize(2 * n);
  // glided_ runs on across calls, so a glide longer than one rest continues in the next. At 22050
  // Hz it lasts 110 frames, after which the level is held.
  for (std::size_t f = 0; f < n; ++f, ++glided_) {
    const float g = glided_ < glide
                        ? static_cast<float>(0.5 + 0.5 * std::cos(3.14159265358979 * (glided_ + 1) / (glide + 1)))
                        : 0.0f;
    for (int side = 0; side < 2; ++side) line_[2 * f + side] = level_[side] + (glideFrom_[side] - level_[side]) * g;
  }
  coupling_.process(line_.data(), n);
  resampler_.process(line_.data(), n, out);
}

}  // namespace host
