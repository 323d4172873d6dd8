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

  // In place, on interleaved stereo frames (b1 = -2 b0, b2 = b0: a high-pass's zeros at 0 Hz).
  // Transposed direct form II, in doubles: the poles lie close to 1 at a corner this low. The
  // sides' recursions run side by side, each the other's wait, their state in locals.
  void process(float* stereo, std::size_t frames) {
    double l1 = s1_[0], l2 = s2_[0], r1 = s1_[1], r2 = s2_[1];
    const double b0 = b0_, b1 = -2.0 * b0_, a1 = a1_, a2 = a2_;
    for (std::size_t at = 0; at < frames; at += kStretch) {
      const std::size_t end = at + kStretch < frames ? at + kStretch : frames;
      for (std::size_t i = at; i < end; ++i) {
        const double xl = stereo[2 * i], xr = stereo[2 * i + 1];
        const double yl = b0 * xl + l1, yr = b0 * xr + r1;
        l1 = b1 * xl - a1 * yl + l2;
        r1 = b1 * xr - a1 * yr + r2;
        l2 = b0 * xl - a2 * yl;
        r2 = b0 * xr - a2 * yr;
        stereo[2 * i] = static_cast<float>(yl);
        stereo[2 * i + 1] = static_cast<float>(yr);
      }
      if (std::fabs(l1) < kQuiet && std::fabs(l2) < kQuiet) l1 = l2 = 0.0;
      if (std::fabs(r1) < kQuiet && std::fabs(r2) < kQuiet) r1 = r2 = 0.0;
    }
    s1_[0] = l1;
    s2_[0] = l2;
    s1_[1] = r1;
    s2_[1] = r2;
  }

 private:
  // tan(x) for x under 0.04 by its series to the last bit of a double, in plain arithmetic: the
  // same coefficients from every maths library, so the page's files match the native ones.
  static double Tan(double x) {
    const double x2 = x * x;
    return x * (1.0 + x2 * (1.0 / 3 + x2 * (2.0 / 15 + x2 * (17.0 / 315 + x2 * (62.0 / 2835)))));
  }
  // No denormals in long silences: a state this small is taken as silence, checked after each
  // stretch of frames.
  static constexpr double kQuiet = 1e-30;
  static constexpr std::size_t kStretch = 1024;
  double b0_ = 1.0, a1_ = 0.0, a2_ = 0.0;
  double s1_[2] = {0.0, 0.0}, s2_[2] = {0.0, 0.0};
};

}  // namespace host
