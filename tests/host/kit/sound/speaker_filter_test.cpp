#include "host/kit/sound/speaker_filter.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SpeakerFilter, VolumeScalesAndTheOutputStaysInRange) {
  struct Case {
    int percent;
    float in, out;
  };
  const float unity = host::SpeakerFilter::GainForVolume(100);
  EXPECT_NEAR(unity, 10.0f, 1e-4f);  // 100% is 20 dB over the line level
  const Case cases[] = {
      {0, 0.3f, 0.0f}, {10, 0.05f, 0.05f}, {100, 0.05f, 0.5f}, {200, 0.05f, 1.0f}, {400, -0.1f, -1.0f}};
  for (const auto& c : cases) {
    host::SpeakerFilter f(48000, c.percent);
    float s[4] = {c.in, c.in, c.in, -c.in};
    f.process(s, 2);
    EXPECT_NEAR(s[0], c.out, 1e-5f) << c.percent << "%";
    EXPECT_NEAR(s[2], c.out, 1e-5f) << c.percent << "%";  // a level stays: the coupling is the line's
    EXPECT_NEAR(s[3], -c.out, 1e-5f) << c.percent << "%";
  }
}

}  // namespace
