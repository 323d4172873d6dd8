#include "host/live/audio_timeline.hpp"

#include <algorithm>
#include <cmath>

namespace host {

namespace {
// Hz of output rate per frame the stream is ahead of the clock: a tenth of a second to settle.
constexpr double kCorrectionPerFrame = 10.0;
}  // namespace

std::int64_t AudioTimeline::framesBefore(pc::Tick t) const {
  if (t <= origin_) return 0;
  const __int128 n = static_cast<__int128>(t - origin_) * rate_ + pc::kSecond - 1;
  return static_cast<std::int64_t>(n / pc::kSecond);
}

void AudioTimeline::emitUpTo(std::int64_t frames, std::vector<float>& out) {
  const std::int64_t n = std::clamp<std::int64_t>(frames - emitted_, 0, static_cast<std::int64_t>(held_.size() / 2));
  if (n == 0) return;
  out.insert(out.end(), held_.begin(), held_.begin() + 2 * n);
  held_.erase(held_.begin(), held_.begin() + 2 * n);
  emitted_ += n;
}

void AudioTimeline::add(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain,
                        pc::Tick now, std::vector<float>& out) {
  if (bytes == 0 || channels < 1 || cardRate < 1 || now <= origin_) return;
  std::size_t frames = bytes / static_cast<std::size_t>(channels);
  pc::Tick start = now - static_cast<pc::Tick>(frames * pc::kSecond / static_cast<std::uint64_t>(cardRate));
  if (start < origin_) {
    // The run began before the stream: only its part from the origin on belongs to it.
    const auto skip = std::min<std::size_t>(
        frames, static_cast<std::size_t>((origin_ - start) * cardRate / pc::kSecond));
    samples += skip * static_cast<std::size_t>(channels);
    frames -= skip;
    start = origin_;
  }
  if (channels != resampler_.channels() || cardRate != resampler_.inRate()) resampler_.setFormat(channels, cardRate, rate_);
  const std::int64_t startFrame = framesBefore(start);
  const std::int64_t gapFrames = framesBefore(start) - framesBefore(start - kGap);
  if (!started_ || startFrame - produced() > gapFrames) {
    // After a pause (or at the very start) the run begins at its own time, after silence.
    held_.resize(held_.size() + 2 * static_cast<std::size_t>(std::max<std::int64_t>(0, startFrame - produced())), 0.0f);
    resampler_.startFromSilence();
    resampler_.setOutRate(rate_);
    started_ = true;
  } else if (produced() - startFrame > gapFrames) {
    // Made further than the clock: what is not yet out is dropped back to the run's start.
    const std::int64_t extra = std::min<std::int64_t>(produced() - startFrame, static_cast<std::int64_t>(held_.size() / 2));
    held_.resize(held_.size() - 2 * static_cast<std::size_t>(extra));
  }
  resampler_.process(samples, frames * static_cast<std::size_t>(channels), gain.left, gain.right, held_);
  lastRun_ = now;
  // Keep on the clock: a little slower when ahead of it, a little faster when behind.
  const double error = static_cast<double>(produced() - framesBefore(now));
  const double limit = rate_ / 200.0;
  resampler_.setOutRate(rate_ - static_cast<int>(std::lround(std::clamp(error * kCorrectionPerFrame, -limit, limit))));
  emitUpTo(framesBefore(now), out);
}

void AudioTimeline::idle(pc::Tick now, std::vector<float>& out) {
  if (started_ && now - lastRun_ <= kIdleLag) return;
  const std::int64_t until = framesBefore(now - kIdleLag);
  if (until <= produced()) return;
  held_.resize(held_.size() + 2 * static_cast<std::size_t>(until - produced()), 0.0f);
  resampler_.startFromSilence();
  started_ = true;
  lastRun_ = now - kIdleLag;
  emitUpTo(until, out);
}

void AudioTimeline::finish(pc::Tick end, std::vector<float>& out) {
  const std::int64_t total = framesBefore(end);
  if (produced() < total) held_.resize(held_.size() + 2 * static_cast<std::size_t>(total - produced()), 0.0f);
  emitUpTo(total, out);
  held_.clear();
}

}  // namespace host
