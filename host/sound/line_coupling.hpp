// The coupling capacitor of the card's line output: a first-order high-pass of a few hertz that
// takes away the large steady offset the player's 8-bit output sits on (its silence is far
// below the middle). It is charged to the card's level whenever playback starts, as it would be
// after the card has sat at that level for a while, so a start makes no thump.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace host {

class LineCoupling {
 public:
  static constexpr double kCornerHz = 5.0;

  explicit LineCoupling(int rate = 48000) { setRate(rate); }

  // The charge is kept: only the time constant follows the rate.
  void setRate(int rate) {
    pole_ = static_cast<float>(std::exp(-2.0 * 3.14159265358979 * kCornerHz / std::max(rate, 1)));
  }
  // The capacitor holds `left`/`right` from here on: a next input at that level passes as 0, and
  // what the output was still doing dies away as before.
  void charge(float left, float right) {
    lastIn_[0] = left;
    lastIn_[1] = right;
  }

  // The level the capacitor is charged to: an input there gives 0 once the output has died away.
  float charge(int side) const { return lastIn_[side] - lastOut_[side]; }

  // In place, on interleaved stereo frames.
  void process(float* stereo, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
      for (int side = 0; side < 2; ++side) {
        const float x = stereo[2 * i + side];
        float y = x - lastIn_[side] + pole_ * lastOut_[side];
        if (std::fabs(y) < 1e-20f) y = 0.0f;  // no denormals in long silences
        lastIn_[side] = x;
        lastOut_[side] = y;
        stereo[2 * i + side] = y;
      }
    }
  }

 private:
  float pole_ = 0.0f;
  float lastIn_[2] = {0.0f, 0.0f}, lastOut_[2] = {0.0f, 0.0f};
};

}  // namespace host
