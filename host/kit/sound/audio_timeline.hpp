// What the card played, laid on the emulated clock: one unbroken stream of stereo frames at the
// card's line level (host/kit/sound/line_out.hpp) at a fixed rate from a chosen moment on, with the
// card's last level where it played nothing, through the speakers' low end
// (host/kit/sound/speaker_low_end.hpp). Frame i of the stream is the sound at emulated time
// origin + i / rate, so the speakers never run dry while the card rests and a video's sound
// stays in step with its pictures to the sample.
//
// The card hands over runs of bytes at its own rate, each ending at the emulated time it took its
// last byte. A run is resampled where it falls: after a pause it starts on its own time, and a
// slow correction of the output rate (at most 0.5%) keeps the stream on the clock against the
// rounding of the card's rate. Frames are given out once the clock is `fade` past them, so that
// the end of the stream can fade out over that time and still end exactly where it is told (and
// so that a run is placed only once all of it has come, which takes the card one run's time).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/kit/sound/card_gain.hpp"
#include "host/kit/sound/fade_out.hpp"
#include "host/kit/sound/line_out.hpp"
#include "host/kit/sound/speaker_low_end.hpp"
#include "platform/clock.hpp"

namespace host {

class AudioTimeline {
 public:
  // The card's silence lasts this long before the stream fills it (its runs are 2 ms apart).
  static constexpr pc::Tick kIdleLag = 4 * pc::kMillisecond;
  // A run that starts this much later than the stream has reached begins after a rest.
  static constexpr pc::Tick kGap = pc::kMillisecond;
  static constexpr pc::Tick kFade = FadeOut::kMilliseconds * pc::kMillisecond;

  AudioTimeline(int rate, pc::Tick origin, pc::Tick fade = kFade);

  // A stream made elsewhere: the timeline decides every frame's place as before, but the
  // resampling filter's work, the low end and the fade are left to `sink`, which is told, in
  // order, the batches of frames made, the frames made last that are no part of the stream after
  // all, and how many more frames are out (the very frames add(), idle() and finish() would
  // otherwise give, which now give none). Set before the first frame.
  class Deferred {
   public:
    virtual ~Deferred() = default;
    virtual void made(std::unique_ptr<Resampler::Batch> batch) = 0;
    virtual void unmake(std::int64_t frames) = 0;
    // `fades`: the stream's last frames, over which it fades out (after the low end).
    virtual void out(std::int64_t frames, bool fades) = 0;
  };
  void deferTo(Deferred* sink);

  int rate() const { return rate_; }
  pc::Tick origin() const { return origin_; }
  // Frames of the stream that lie before emulated time t.
  std::int64_t framesBefore(pc::Tick t) const;
  std::int64_t framesOut() const { return emitted_; }
  // How many frames behind the clock the stream is given out (the fade's length).
  std::int64_t heldBackFrames() const { return holdBack_; }

  // A run of the card's 8-bit samples whose last frame it took at emulated time `now`, with the
  // mixer's gain; appends the frames now due to `out` as interleaved stereo floats. Runs handed
  // over at the same `now` are taken as one, in order.
  void add(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain, pc::Tick now,
           std::vector<float>& out);
  // The card has played nothing lately: its last level up to kIdleLag before `now`.
  void idle(pc::Tick now, std::vector<float>& out);
  // Whether idle(now) changes nothing, the last run having been handed over at `lastRun`: it
  // is no later than kIdleLag after it (the run is placed when the next call that does something
  // comes, the same as now). A caller handing the calls to another thread may leave those out.
  static bool IdleChangesNothing(pc::Tick lastRun, pc::Tick now) { return now >= lastRun && now - lastRun <= kIdleLag; }
  // The stream up to exactly `end` (no earlier than the last run), not a frame more or less,
  // fading out over its last `fade`. The stream ends here.
  void finish(pc::Tick end, std::vector<float>& out);

 private:
  std::int64_t heldFrames() const {
    return deferred_ ? line_.framesMade() - unmade_ - emitted_ : static_cast<std::int64_t>((held_.size() - heldAt_) / 2);
  }
  std::int64_t made() const { return emitted_ + heldFrames(); }
  std::int64_t produced() const;
  void emitUpTo(std::int64_t frames, std::vector<float>& out, bool fades = false);
  void unmake(std::int64_t frames);
  void placePending();
  void place(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain, pc::Tick now);

  int rate_;
  pc::Tick origin_;
  std::int64_t holdBack_;
  LineOut line_;
  SpeakerLowEnd lowEnd_;  // on the frames as they are given out, in order
  Deferred* deferred_ = nullptr;
  std::int64_t unmade_ = 0;  // deferred: frames made and then taken back
  static constexpr std::size_t kCompactAt = 1 << 15;
  std::vector<float> held_;  // made but not yet due, from heldAt_ on
  std::size_t heldAt_ = 0;
  std::int64_t emitted_ = 0;
  pc::Tick lastRun_ = 0;
  bool started_ = false, played_ = false;
  // The run handed over last, not yet placed: more of it may come at the same moment.
  std::vector<std::uint8_t> pending_;
  pc::Tick pendingNow_ = 0;
  int pendingChannels_ = 0, pendingRate_ = 0;
  StereoGain pendingGain_;
};

}  // namespace host
