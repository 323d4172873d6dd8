#include "host/sound/speaker_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;

// The largest swing of a tone of `hz` after the filter has settled, as a share of its input swing.
double Passes(double hz, int rate = 48000) {
  host::SpeakerFilter f(rate, 10);  // 10%: the line level, gain 1
  std::vector<float> s(static_cast<std::size_t>(rate) * 4);
  for (std::size_t i = 0; i < s.size() / 2; ++i)
    s[2 * i] = s[2 * i + 1] = static_cast<float>(0.1 * std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
  f.process(s.data(), s.size() / 2);
  double peak = 0;
  for (std::size_t i = s.size() / 4; i < s.size() / 2; ++i) peak = std::max(peak, std::fabs(static_cast<double>(s[2 * i])));
  return peak / 0.1;
}

TEST(SpeakerFilter, TheCouplingCapacitorPassesTheMusicAndStopsTheOffset) {
  struct Case {
    double hz, least, most;
  };
  const Case cases[] = {
      {1000, 0.999, 1.001}, {50, 0.99, 1.001}, {20, 0.96, 0.985}, {5, 0.69, 0.73}, {1, 0.18, 0.21},
  };
  for (const auto& c : cases) {
    const double share = Passes(c.hz);
    EXPECT_GE(share, c.least) << c.hz << " Hz";
    EXPECT_LE(share, c.most) << c.hz << " Hz";
  }
}

TEST(SpeakerFilter, AStepOfOffsetDiesAwayAndSilenceStaysSilent) {
  host::SpeakerFilter f(48000, 10);
  std::vector<float> s(2 * 48000, 0.5f);  // one second at a steady half scale
  f.process(s.data(), 48000);
  EXPECT_NEAR(s[0], 0.5f, 1e-6);  // the step goes through at first
  const int tau = static_cast<int>(48000 / (2 * kPi * host::SpeakerFilter::kCornerHz));
  EXPECT_NEAR(s[2 * tau], 0.5f * std::exp(-1.0f), 0.01f);
  EXPECT_LT(std::fabs(s[2 * 47999]), 1e-6f);
  // Back to silence: the step the other way, then nothing but zeros, not ever-smaller numbers.
  std::vector<float> quiet(2 * 48000 * 10, 0.0f);
  f.process(quiet.data(), quiet.size() / 2);
  EXPECT_EQ(quiet.back(), 0.0f);
}

TEST(SpeakerFilter, VolumeScalesAndTheOutputStaysInRange) {
  struct Case {
    int percent;
    float in, out;
  };
  const float unity = host::SpeakerFilter::GainForVolume(100);
  EXPECT_NEAR(unity, 10.0f, 1e-4f);  // 100% is 20 dB over the line level
  const Case cases[] = {{0, 0.3f, 0.0f}, {10, 0.05f, 0.05f}, {100, 0.05f, 0.5f}, {200, 0.05f, 1.0f}, {400, -0.1f, -1.0f}};
  for (const auto& c : cases) {
    host::SpeakerFilter f(48000, c.percent);
    float s[2] = {c.in, c.in};
    f.process(s, 1);  // the first sample of a step passes the capacitor whole
    EXPECT_NEAR(s[0], c.out, 1e-5f) << c.percent << "%";
  }
}

}  // namespace
