#include "host/kit/sound/speaker_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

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

TEST(SpeakerFilter, SixteenBitSamplesAreTheSameEightAtATimeAsOneByOne) {
  // Many at once take the wide path, one alone the plain one: the same rule either way, at the
  // halves (a float's sum can round up there), at the limits, at -0 and far past them.
  std::vector<float> in;
  for (int k = -70000; k <= 70000; ++k) {
    const float y = static_cast<float>(k) * 0.5f;  // every half step of the 16-bit range and past it
    in.push_back(y / 32767.0f);
    in.push_back(std::nextafter(y, 0.0f) / 32767.0f);
    in.push_back(std::nextafter(y, 2.0f * y + 1.0f) / 32767.0f);
  }
  for (float v : {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-30f, 3.0f, -7.5f, 0.49999997f / 32767, -0.49999997f / 32767})
    in.push_back(v);
  in.push_back(0.25f);  // not a multiple of eight
  for (const int percent : {10, 100, 173}) {
    const host::SpeakerFilter f(48000, percent);
    const float unity = 1.0f / host::SpeakerFilter::GainForVolume(percent);
    std::vector<float> scaled(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) scaled[i] = in[i] * unity;
    std::vector<std::int16_t> many(in.size());
    f.toPcm16(scaled.data(), scaled.size(), many.data());
    for (std::size_t i = 0; i < in.size(); ++i) {
      std::int16_t one = 0;
      f.toPcm16(&scaled[i], 1, &one);
      ASSERT_EQ(many[i], one) << percent << "% of " << scaled[i];
    }
    EXPECT_EQ(many[many.size() - 1], static_cast<std::int16_t>(std::lround(0.25 * 32767)));
  }
}

}  // namespace
