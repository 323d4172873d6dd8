// The end of a sound: a half-cosine from full level to nothing over a few milliseconds, so that
// whatever the stream was doing, it stops without a step. After the ramp, only silence.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace host {

class FadeOut {
 public:
  static constexpr int kMilliseconds = 5;
  static std::int64_t FramesAt(int rate) { return static_cast<std::int64_t>(rate) * kMilliseconds / 1000; }

  // The ramp starts with the next frame and lasts `frames` (0: silence at once).
  void begin(std::int64_t frames) {
    length_ = frames;
    done_ = 0;
    active_ = true;
  }
  bool active() const { return active_; }
  bool finished() const { return active_ && done_ >= length_; }

  // In place, on interleaved stereo frames; nothing changes until begin().
  void apply(float* stereo, std::size_t frames) {
    if (!active_) return;
    for (std::size_t i = 0; i < frames; ++i, ++done_) {
      float g = 0.0f;
      if (done_ < length_)
        g = static_cast<float>(
            0.5 + 0.5 * std::cos(3.14159265358979 * static_cast<double>(done_ + 1) / static_cast<double>(length_ + 1)));
      stereo[2 * i] *= g;
      stereo[2 * i + 1] *= g;
    }
  }

 private:
  std::int64_t length_ = 0, done_ = 0;
  bool active_ = false;
};

}  // namespace host
