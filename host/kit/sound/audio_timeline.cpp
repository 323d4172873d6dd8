#include "host/kit/sound/audio_timeline.hpp"

#include <algorithm>
#include <cmath>

namespace host {

namespace {
// Hz of output rate per frame the stream is ahead of the clock: a tenth of a second to settle.
constexpr double kCorrectionPerFrame = 10.0;
}  // namespace

AudioTimeline::AudioTimeline(int rate, pc::Tick origin, pc::Tick fade)
    : rate_(rate), origin_(origin), holdBack_(fade * rate / pc::kSecond), line_(rate), lowEnd_(rate) {}

std::int64_t AudioTimeline::framesBefore(pc::Tick t) const {
  if (t <= origin_) return 0;
  const __int128 n = static_cast<__int128>(t - origin_) * rate_ + pc::kSecond - 1;
  return static_cast<std::int64_t>(n / pc::kSecond);
}

std::int64_t AudioTimeline::produced() const { return made() + std::llround(line_.pendingFrames()); }

void AudioTimeline::deferTo(Deferred* sink) {
  deferred_ = sink;
  if (sink)
    line_.deferFiltering([sink](std::unique_ptr<Resampler::Batch> batch) { sink->made(std::move(batch)); });
  else
    line_.deferFiltering({});
}

void AudioTimeline::emitUpTo(std::int64_t frames, std::vector<float>& out, bool fades) {
  const std::int64_t n = std::clamp<std::int64_t>(frames - emitted_, 0, heldFrames());
  if (n == 0) return;
  emitted_ += n;
  if (deferred_) {
    deferred_->out(n, fades);
    return;
  }
  const std::size_t at = out.size();
  out.insert(out.end(), held_.begin() + static_cast<std::ptrdiff_t>(heldAt_),
             held_.begin() + static_cast<std::ptrdiff_t>(heldAt_ + 2 * static_cast<std::size_t>(n)));
  lowEnd_.process(out.data() + at, static_cast<std::size_t>(n));
  if (fades) {
    FadeOut ramp;
    ramp.begin(n);
    ramp.apply(out.data() + at, static_cast<std::size_t>(n));
  }
  // What is out is taken off the front now and then, not at every step.
  heldAt_ += 2 * static_cast<std::size_t>(n);
  if (heldAt_ >= kCompactAt) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(heldAt_));
    heldAt_ = 0;
  }
}

void AudioTimeline::unmake(std::int64_t frames) {
  if (frames <= 0) return;
  if (deferred_) {
    unmade_ += frames;
    line_.flush();  // the frames taken back are all with the sink
    deferred_->unmake(frames);
    return;
  }
  held_.resize(held_.size() - 2 * static_cast<std::size_t>(frames));
}

void AudioTimeline::add(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain,
                        pc::Tick now, std::vector<float>& out) {
  if (bytes == 0 || channels < 1 || cardRate < 1 || now <= origin_) return;
  // The card may hand what it took over in pieces at one moment (when its buffer wraps, or a
  // long run in parts): only the last piece ends at `now`, so a run is placed once the next
  // comes at another moment, or another format.
  if (!pending_.empty() && (now != pendingNow_ || channels != pendingChannels_ || cardRate != pendingRate_))
    placePending();
  if (pending_.empty()) {
    pendingNow_ = now;
    pendingChannels_ = channels;
    pendingRate_ = cardRate;
  }
  pending_.insert(pending_.end(), samples, samples + bytes);
  pendingGain_ = gain;
  emitUpTo(framesBefore(now) - holdBack_, out);
}

void AudioTimeline::placePending() {
  if (pending_.empty()) return;
  place(pending_.data(), pending_.size(), pendingChannels_, pendingRate_, pendingGain_, pendingNow_);
  pending_.clear();
}

void AudioTimeline::place(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain,
                          pc::Tick now) {
  std::size_t frames = bytes / static_cast<std::size_t>(channels);
  pc::Tick start = now - static_cast<pc::Tick>(frames * pc::kSecond / static_cast<std::uint64_t>(cardRate));
  if (start < origin_) {
    // The run began before the stream: only its part from the origin on belongs to it.
    const auto skip =
        std::min<std::size_t>(frames, static_cast<std::size_t>((origin_ - start) * cardRate / pc::kSecond));
    samples += skip * static_cast<std::size_t>(channels);
    frames -= skip;
    start = origin_;
  }
  if (frames == 0) return;
  const std::int64_t startFrame = framesBefore(start);
  const std::int64_t gapFrames = framesBefore(start) - framesBefore(start - kGap);
  bool starts = !played_;
  if (!started_ || startFrame - produced() > gapFrames) {
    // After a rest (or at the very start) the run begins at its own time, and playback starts.
    line_.setOutRate(rate_);
    line_.setCardRate(cardRate);
    line_.rest(static_cast<double>(startFrame - produced()), held_);
    starts = true;
    started_ = true;
  } else if (produced() - startFrame > gapFrames) {
    // Made further than the clock: what is not yet out is dropped back to the run's start.
    const std::int64_t extra =
        std::min<std::int64_t>(produced() - startFrame, heldFrames());
    unmake(extra);
  }
  line_.play(samples, frames * static_cast<std::size_t>(channels), channels, cardRate, gain, starts, held_);
  played_ = true;
  lastRun_ = now;
  // Keep on the clock: a little slower when ahead of it, a little faster when behind.
  const double error = static_cast<double>(produced() - framesBefore(now));
  const double limit = rate_ / 200.0;
  line_.setOutRate(rate_ - std::clamp(error * kCorrectionPerFrame, -limit, limit));
}

void AudioTimeline::idle(pc::Tick now, std::vector<float>& out) {
  if (!pending_.empty() && now > pendingNow_) placePending();
  if (!pending_.empty()) return;
  if (started_ && now - lastRun_ <= kIdleLag) return;
  const std::int64_t until = framesBefore(now - kIdleLag);
  if (until <= produced()) return;
  line_.setOutRate(rate_);
  line_.rest(static_cast<double>(until - produced()), held_);
  started_ = true;
  lastRun_ = now - kIdleLag;
  emitUpTo(until - holdBack_, out);
}

void AudioTimeline::finish(pc::Tick end, std::vector<float>& out) {
  placePending();
  const std::int64_t total = framesBefore(end);
  // What the resampler still holds comes out behind the card's last level.
  while (made() < total) line_.rest(static_cast<double>(total - made()) + 64, held_);
  if (made() > total) unmake(made() - std::max<std::int64_t>(total, emitted_));
  line_.flush();
  const std::int64_t waiting = heldFrames();
  const std::int64_t fade = std::min(holdBack_, waiting);
  // The fade comes after the low end, whose memory would otherwise ring on past its end.
  emitUpTo(emitted_ + waiting - fade, out);
  emitUpTo(total, out, /*fades=*/true);
  held_.clear();
  heldAt_ = 0;
}

}  // namespace host
