// The low end of amplified desktop speakers: below some 25 Hz their cone and port give nothing
// but excursion, and their amplifier's input stage (a subsonic filter) takes it away before it
// eats headroom. Here a second-order Butterworth high-pass at 25 Hz: what is left of the steps the
// card's 8-bit offset makes with every note (the line's coupling, a first-order 5 Hz high-pass,
// lets them through) falls 12 dB an octave below it, while 40 Hz loses 0.6 dB and 60 Hz 0.1 dB.
// It has a memory, so it runs before the stream's fade: a fade made after it ends in silence.
#pragma once
#include <cmath>
#include <cstddef>

namespace host {

class SpeakerLowEnd {
 public:
  static constexpr double kCornerHz = 25.0;

  explicit SpeakerLowEnd(int rate = 48000) { setRate(rate); }

  // Bilinear transform of the analogue prototype, its corner prewarped; the state is kept.
  void setRate(int rate) {
    const double w = Tan(3.14159265358979 * kCornerHz / (rate >= 2000 ? rate : 2000));
    const double q = 1.0 / std::sqrt(2.0);
    const double norm = 1.0 / (1.0 + w / q + w * w);
    b0_ = norm;
    a1_ = 2.0 * (w * w - 1.0) * norm;
    a2_ = (1.0 - w / q + w * w) * norm;
  }

  // In place, on interleaved stereo frames.
  void process(float* stereo, std::size_t frames) { process(stereo, stereo, frames); }
  // The same from `in` into `out` (which may be `in`). Direct form I in doubles (the poles lie
  // close to 1 at a corner this low), the zeros' part first: y = b0 (x - 2 x1 + x2) - a2 y2 - a1 y1,
  // so that each output waits on the one before only for its last product and difference.
  void process(const float* in, float* out, std::size_t frames) {
    // Both sides in the two lanes of one vector, each lane the very sums of its side.
    typedef double V2 __attribute__((vector_size(16)));
    V2 x1 = {x1_[0], x1_[1]}, x2 = {x2_[0], x2_[1]}, y1 = {y1_[0], y1_[1]}, y2 = {y2_[0], y2_[1]};
    const V2 b0 = {b0_, b0_}, a1 = {a1_, a1_}, a2 = {a2_, a2_}, two = {2.0, 2.0};
    for (std::size_t at = 0; at < frames; at += kStretch) {
      const std::size_t end = at + kStretch < frames ? at + kStretch : frames;
      for (std::size_t i = at; i < end; ++i) {
        const V2 x = {in[2 * i], in[2 * i + 1]};
        const V2 y = (b0 * ((x + x2) - two * x1) - a2 * y2) - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[2 * i] = static_cast<float>(y[0]);
        out[2 * i + 1] = static_cast<float>(y[1]);
      }
      for (int side = 0; side < 2; ++side)
        if (std::fabs(y1[side]) < kQuiet && std::fabs(y2[side]) < kQuiet && x1[side] == 0.0 && x2[side] == 0.0)
          y1[side] = y2[side] = 0.0;
    }
    for (int side = 0; side < 2; ++side) {
      x1_[side] = x1[side];
      x2_[side] = x2[side];
      y1_[side] = y1[side];
      y2_[side] = y2[side];
    }
  }

 private:
  // tan(x) for x under 0.04 by its series to the last bit of a double, in plain arithmetic: the
  // same coefficients from every maths library, so the page's files match the native ones.
  static double Tan(double x) {
    const double x2 = x * x;
    return x * (1.0 + x2 * (1.0 / 3 + x2 * (2.0 / 15 + x2 * (17.0 / 315 + x2 * (62.0 / 2835)))));
  }
  // No denormals in long silences: an output this small after silent input is taken as silence,
  // checked after each stretch of frames.
  static constexpr double kQuiet = 1e-30;
  static constexpr std::size_t kStretch = 1024;
  double b0_ = 1.0, a1_ = 0.0, a2_ = 0.0;
  double x1_[2] = {0.0, 0.0}, x2_[2] = {0.0, 0.0}, y1_[2] = {0.0, 0.0}, y2_[2] = {0.0, 0.0};
};

}  // namespace host
