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

  // Both sides hold the same charge and give the same output: a mono input can go through once.
  bool balanced() const { return lastIn_[0] == lastIn_[1] && lastOut_[0] == lastOut_[1]; }

  // In place, on one side's frames that are both sides' (when balanced: they stay balanced).
  void processMono(float* mono, std::size_t frames) {
    float in = lastIn_[0], y = lastOut_[0];
    for (std::size_t at = 0; at < frames; at += kStretch) {
      const std::size_t end = std::min(frames, at + kStretch);
      for (std::size_t i = at; i < end; ++i) {
        const float x = mono[i];
        y = x - in + pole_ * y;
        in = x;
        mono[i] = y;
      }
      if (std::fabs(y) < kQuiet) y = 0.0f;
    }
    lastIn_[0] = in;
    lastOut_[0] = y;
    lastIn_[1] = lastIn_[0];
    lastOut_[1] = lastOut_[0];
  }

  // In place, on interleaved stereo frames. (The charge in locals: the output could alias it.)
  void process(float* stereo, std::size_t frames) {
    const float pole = pole_;
    float inL = lastIn_[0], inR = lastIn_[1], yL = lastOut_[0], yR = lastOut_[1];
    for (std::size_t at = 0; at < frames; at += kStretch) {
      const std::size_t end = std::min(frames, at + kStretch);
      for (std::size_t i = at; i < end; ++i) {
        const float xL = stereo[2 * i], xR = stereo[2 * i + 1];
        yL = xL - inL + pole * yL;
        yR = xR - inR + pole * yR;
        inL = xL;
        inR = xR;
        stereo[2 * i] = yL;
        stereo[2 * i + 1] = yR;
      }
      if (std::fabs(yL) < kQuiet) yL = 0.0f;
      if (std::fabs(yR) < kQuiet) yR = 0.0f;
    }
    lastIn_[0] = inL;
    lastIn_[1] = inR;
    lastOut_[0] = yL;
    lastOut_[1] = yR;
  }

 private:
  // No denormals in long silences: an output this small is taken as silence, checked after each
  // stretch of frames (too short for a larger one to decay into denormals within it).
  static constexpr float kQuiet = 1e-20f;
  static constexpr std::size_t kStretch = 1024;
  float pole_ = 0.0f;
  float lastIn_[2] = {0.0f, 0.0f}, lastOut_[2] = {0.0f, 0.0f};
};

}  // namespace host
