// The card's 8-bit samples at its rate as the speakers' stereo floats at the device's rate:
// linear interpolation between neighbouring frames, with the mixer's gain per side. The phase
// is an exact integer, so N input frames always give N x out / in output frames, give or take
// one, however the input is cut into pieces; nothing is held back beyond the one frame that the
// interpolation needs.
#pragma once
#include <cstdint>
#include <vector>

namespace host {

class Resampler {
 public:
  // A change of channels or rate starts a new phase; the last frame carries over, so the join
  // is continuous.
  void setFormat(int channels, int inRate, int outRate);
  int channels() const { return channels_; }
  int inRate() const { return static_cast<int>(inRate_); }
  // The next frames start from silence rather than from the last frame (after a gap).
  void startFromSilence() { previous_[0] = previous_[1] = 0.0f; }
  // A slightly different output rate from here on (to follow a clock), with no jump in phase.
  void setOutRate(int outRate);
  int outRate() const { return static_cast<int>(outRate_); }

  // Appends interleaved stereo frames to `out` (mono plays on both sides).
  void process(const std::uint8_t* samples, std::size_t bytes, float gainLeft, float gainRight, std::vector<float>& out);

 private:
  int channels_ = 0;
  std::int64_t inRate_ = 0, outRate_ = 0;
  std::int64_t phase_ = 0;  // position of the next output after `previous`, in 1/outRate frames
  float previous_[2] = {0.0f, 0.0f};
};

}  // namespace host
