#include "host/kit/sound/speaker_low_end.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The level of a steady sine through the filter, in dB against its level going in: two seconds
// to settle, then the RMS of the next second on each side.
double ResponseDb(double hz, int rate) {
  host::SpeakerLowEnd f(rate);
  std::vector<float> s(2 * static_cast<std::size_t>(3 * rate));
  for (std::size_t i = 0; i < s.size() / 2; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * hz * static_cast<double>(i) / rate));
    s[2 * i] = v;
    s[2 * i + 1] = -v;
  }
  f.process(s.data(), s.size() / 2);
  double in = 0, out[2] = {0, 0};
  for (std::size_t i = 2 * static_cast<std::size_t>(rate); i < s.size() / 2; ++i) {
    const double x = 0.5 * std::sin(2 * 3.14159265358979 * hz * static_cast<double>(i) / rate);
    in += x * x;
    out[0] += static_cast<double>(s[2 * i]) * s[2 * i];
    out[1] += static_cast<double>(s[2 * i + 1]) * s[2 * i + 1];
  }
  EXPECT_NEAR(out[0], out[1], 1e-6 * in) << "the sides differ at " << hz << " Hz";
  return 10 * std::log10(out[0] / in);
}

TEST(SpeakerLowEnd, ASecondOrderButterworthHighPassAt25HzAtEveryRate) {
  // |H|^2 = 1 / (1 + (25 / f)^4): 3 dB at the corner, 12 dB an octave below it.
  struct Case {
    double hz, db, within;
  };
  const Case cases[] = {
      {3, -36.8, 0.3}, {6.25, -24.1, 0.2}, {12.5, -12.3, 0.15}, {25, -3.01, 0.1},
      {40, -0.62, 0.05}, {80, -0.04, 0.02}, {1000, 0.0, 0.01}, {8000, 0.0, 0.01},
  };
  for (const int rate : {22050, 44100, 48000, 96000})
    for (const Case& c : cases) {
      if (c.hz >= rate / 2.5) continue;
      EXPECT_NEAR(ResponseDb(c.hz, rate), c.db, c.within) << c.hz << " Hz at " << rate << " Hz";
    }
}

TEST(SpeakerLowEnd, AStepDiesAwayToTrueSilenceAndLongSilenceStaysExact) {
  // The card's offset stepping with a note: gone within a fifth of a second, and after a while of
  // silence the state is exactly nothing (no denormals), so silence in gives zeros out.
  host::SpeakerLowEnd f(48000);
  std::vector<float> s(2 * 48000, 0.25f);
  f.process(s.data(), 48000);
  EXPECT_FLOAT_EQ(s[0], 0.25f * static_cast<float>(1.0 / (1.0 + std::sqrt(2.0) * std::tan(3.14159265358979 * 25 / 48000) +
                                                             std::pow(std::tan(3.14159265358979 * 25 / 48000), 2))));
  for (std::size_t i = 2 * 9600; i < s.size(); ++i) ASSERT_LT(std::fabs(s[i]), 0.25f * 0.01f) << i / 2;
  std::vector<float> quiet(2 * 48000 * 20, 0.0f);
  f.process(quiet.data(), quiet.size() / 2);
  std::vector<float> after(2 * 1024, 0.0f);
  f.process(after.data(), 1024);
  for (float v : after) ASSERT_EQ(v, 0.0f);
}

}  // namespace
