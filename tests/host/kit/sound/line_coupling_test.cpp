#include "host/kit/sound/line_coupling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;

// The largest swing of a tone of `hz` after the filter has settled, as a share of its input swing.
double Passes(double hz, int rate = 48000) {
  host::LineCoupling f(rate);
  std::vector<float> s(static_cast<std::size_t>(rate) * 4);
  for (std::size_t i = 0; i < s.size() / 2; ++i)
    s[2 * i] = s[2 * i + 1] = static_cast<float>(0.1 * std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
  f.process(s.data(), s.size() / 2);
  double peak = 0;
  for (std::size_t i = s.size() / 4; i < s.size() / 2; ++i)
    peak = std::max(peak, std::fabs(static_cast<double>(s[2 * i])));
  return peak / 0.1;
}

TEST(LineCoupling, TheCouplingCapacitorPassesTheMusicAndStopsTheOffset) {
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

TEST(LineCoupling, AStepOfOffsetDiesAwayAndSilenceStaysSilent) {
  host::LineCoupling f(48000);
  std::vector<float> s(2 * 48000, 0.5f);  // one second at a steady half scale
  f.process(s.data(), 48000);
  EXPECT_NEAR(s[0], 0.5f, 1e-6);  // the step goes through at first
  const int tau = static_cast<int>(48000 / (2 * kPi * host::LineCoupling::kCornerHz));
  EXPECT_NEAR(s[2 * tau], 0.5f * std::exp(-1.0f), 0.01f);
  EXPECT_LT(std::fabs(s[2 * 47999]), 1e-6f);
  // Back to silence: the step the other way, then nothing but zeros, not ever-smaller numbers.
  std::vector<float> quiet(2 * 48000 * 10, 0.0f);
  f.process(quiet.data(), quiet.size() / 2);
  EXPECT_EQ(quiet.back(), 0.0f);
}

TEST(LineCoupling, ChargedToTheLevelAStartMakesNoStep) {
  // The mixer's silence far below the middle, then a tone on it: charged, the output is the tone
  // alone from the first frame; each side keeps its own charge.
  host::LineCoupling f(22222);
  f.charge(-0.75f, 0.25f);
  std::vector<float> s(2 * 2222);
  for (std::size_t i = 0; i < s.size() / 2; ++i) {
    const float tone = static_cast<float>(0.1 * std::sin(2 * kPi * 1000 * static_cast<double>(i) / 22222));
    s[2 * i] = -0.75f + tone;
    s[2 * i + 1] = 0.25f + tone;
  }
  f.process(s.data(), s.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) ASSERT_LE(std::fabs(s[i]), 0.101f) << i;
  // The charge is what it holds: the level the tone swings about.
  EXPECT_NEAR(f.charge(0), -0.75f, 0.01f);
  EXPECT_NEAR(f.charge(1), 0.25f, 0.01f);
}

TEST(LineCoupling, UnchargedAStartIsAStepThatDiesAway) {
  // What the charge prevents: the same start on a capacitor at rest jumps to the level, and only
  // then drifts back, at the corner's time constant.
  host::LineCoupling f(22222);
  std::vector<float> s(2 * 22222, -0.75f);
  f.process(s.data(), s.size() / 2);
  EXPECT_NEAR(s[0], -0.75f, 1e-6f);
  const int tau = static_cast<int>(22222 / (2 * kPi * host::LineCoupling::kCornerHz));
  EXPECT_NEAR(s[2 * tau], -0.75f * std::exp(-1.0f), 0.01f);
}

}  // namespace
