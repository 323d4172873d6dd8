// The card's line output at a chosen rate: its 8-bit samples with the mixer's gain per side,
// through the output's coupling capacitor, resampled as interleaved stereo floats (mono plays on
// both sides). Neither a start nor a stop of the card makes a step: the capacitor is charged to
// the level of each start, and when the card stops, its output glides in a few milliseconds
// from its last sample to the level the capacitor holds, so the sound fades out, and stays there.
// The speakers (host/kit/sound/speaker_filter.hpp) take it from here.
#pragma once
#include <cstdint>
#include <vector>

#include "host/kit/sound/card_gain.hpp"
#include "host/kit/sound/line_coupling.hpp"
#include "host/kit/sound/resampler.hpp"

namespace host {

class LineOut {
 public:
  explicit LineOut(int outRate);

  int outRate() const { return outRate_; }
  // A slightly different output rate from here on (to follow a clock), with no jump in phase.
  void setOutRate(double rate);
  // The card's rate from here on (a run at another rate sets it too); a rest before a run at a
  // new rate is best made at that rate.
  void setCardRate(int cardRate);

  // A run of the card's bytes. `starts`: playback begins with it (after a rest, or at the very
  // beginning), so the capacitor is charged to its first frame. Appends the frames now made.
  void play(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain, bool starts,
            std::vector<float>& out);
  // The card plays nothing for about `frames` output frames: its last level goes on.
  void rest(double frames, std::vector<float>& out);
  // Frames owed for what went in but still held back by the resampler's look-ahead.
  double pendingFrames() const { return resampler_.pendingFrames(); }
  // Frames made so far, given out or deferred.
  std::int64_t framesMade() const { return resampler_.framesMade(); }
  // The resampling filter's work handed over in batches, nothing given out in its place (see
  // host/kit/sound/resampler.hpp); flush() hands over what is waiting.
  void deferFiltering(Resampler::BatchSink sink) { resampler_.deferTo(std::move(sink)); }
  void flush() { resampler_.flush(); }

 private:
  int outRate_;
  double rate_;
  int cardRate_ = 0;
  double restCarry_ = 0.0;  // input frames of rest not yet given, less than one
  LineCoupling coupling_;
  Resampler resampler_;
  float level_[2] = {0.0f, 0.0f};  // the card's last output, mixer gain applied
  // The glide of a stop: from the last sample to the capacitor's level, in input frames.
  float glideFrom_[2] = {0.0f, 0.0f};
  std::int64_t glided_ = -1;  // frames of the glide made; -1 while the card plays
  std::vector<float> line_;
};

}  // namespace host
