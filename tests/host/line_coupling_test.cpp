#include "host/sound/line_coupling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;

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
