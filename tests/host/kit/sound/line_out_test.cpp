#include "host/kit/sound/line_out.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "host/kit/sound/fade_out.hpp"

namespace {

constexpr double kPi = 3.14159265358979;

// `frames` of the card's bytes around `level`: a 1 kHz tone of `swing` steps (0: the level alone).
std::vector<std::uint8_t> Card(std::size_t frames, int channels, int level, int swing, std::size_t from = 0) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = from; i < from + frames; ++i)
    for (int c = 0; c < channels; ++c)
      b.push_back(static_cast<std::uint8_t>(level + std::lround(swing * std::sin(2 * kPi * 1000 * i / 22222.0))));
  return b;
}

double Peak(const std::vector<float>& s, std::size_t from = 0, std::size_t side = 0) {
  double p = 0;
  for (std::size_t i = 2 * from + side; i < s.size(); i += 2) p = std::max(p, std::fabs(static_cast<double>(s[i])));
  return p;
}

double LargestStep(const std::vector<float>& s) {
  double p = 0;
  for (std::size_t i = 2; i < s.size(); ++i) p = std::max(p, std::fabs(static_cast<double>(s[i] - s[i - 2])));
  return p;
}

TEST(LineOut, PlaybackStartsAndStopsWithoutAStep) {
  // The mixer's silence sits far below the middle; a tone of 16 steps plays on it. Charged at the
  // start, the line gives the tone alone; a rest keeps the last level, so the stop is smooth too.
  struct Case {
    int level, channels;
  };
  const Case cases[] = {{32, 1}, {32, 2}, {0x80, 2}, {224, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + ", " + std::to_string(c.channels) + " channels");
    host::LineOut line(48000);
    std::vector<float> out;
    const auto run = Card(2222, c.channels, c.level, 16);
    line.play(run.data(), run.size(), c.channels, 22222, {1.0f, 1.0f}, true, out);
    line.rest(48000, out);
    const double tone = 16.0 / 128;
    EXPECT_LT(Peak(out), tone * 1.03);
    // No faster than the tone itself, give or take its 8-bit steps.
    EXPECT_LT(LargestStep(out), tone * 2 * kPi * 1000 / 48000 * 1.3);
    EXPECT_LT(Peak(out, out.size() / 2 - 100), 1e-3);  // the held level has died away
  }
}

TEST(LineOut, WithoutTheChargeTheLevelIsAStep) {
  // A run that continues the stream keeps the capacitor as it is: the level it jumps to is heard.
  host::LineOut line(48000);
  std::vector<float> out;
  const auto quiet = Card(2222, 1, 0x80, 0), low = Card(2222, 1, 32, 0);
  line.play(quiet.data(), quiet.size(), 1, 22222, {1.0f, 1.0f}, true, out);
  line.play(low.data(), low.size(), 1, 22222, {1.0f, 1.0f}, false, out);
  EXPECT_GT(Peak(out), 0.7);
}

TEST(LineOut, MonoPlaysOnBothSidesAndEachSideHasItsGain) {
  host::LineOut line(48000);
  std::vector<float> out;
  const auto run = Card(22222, 1, 0x80, 64);
  line.play(run.data(), run.size(), 1, 22222, {1.0f, 0.25f}, true, out);
  EXPECT_NEAR(Peak(out, 1000, 0), 0.5, 0.01);
  EXPECT_NEAR(Peak(out, 1000, 1), 0.125, 0.003);
}

TEST(LineOut, MonoIsMadeOnceYetSoundsAsTheSameOnBothSides) {
  // A mono card goes through the path once; it must give exactly what the same bytes on two
  // sides give, after a start, across runs, and after stereo has been played.
  host::LineOut mono(48000), stereo(48000);
  std::vector<float> a, b;
  for (int run = 0; run < 40; ++run) {
    const bool starts = run == 0 || run == 25;
    const auto one = Card(97, 1, 40 + run, 30, 97 * static_cast<std::size_t>(run));
    const auto two = Card(97, 2, 40 + run, 30, 97 * static_cast<std::size_t>(run));
    if (run >= 10 && run < 12) {
      // A stretch of real stereo on both: the sides differ, so mono waits until they agree again.
      auto wide = two;
      for (std::size_t i = 1; i < wide.size(); i += 2) wide[i] = static_cast<std::uint8_t>(wide[i] / 2);
      mono.play(wide.data(), wide.size(), 2, 22222, {1.0f, 1.0f}, false, a);
      stereo.play(wide.data(), wide.size(), 2, 22222, {1.0f, 1.0f}, false, b);
      continue;
    }
    if (run == 20) {
      mono.rest(500, a);
      stereo.rest(500, b);
    }
    mono.play(one.data(), one.size(), 1, 22222, {0.7f, 0.7f}, starts, a);
    stereo.play(two.data(), two.size(), 2, 22222, {0.7f, 0.7f}, starts, b);
  }
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST(LineOut, FramesFollowTheRatesAndRestsFillTheirTime) {
  struct Case {
    int channels, cardRate, outRate;
  };
  const Case cases[] = {{1, 22222, 48000}, {2, 22222, 48000}, {2, 44100, 44100}, {1, 11111, 32000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cardRate) + " -> " + std::to_string(c.outRate));
    host::LineOut line(c.outRate);
    std::vector<float> out;
    const auto second = Card(static_cast<std::size_t>(c.cardRate), c.channels, 0x80, 40);
    for (std::size_t at = 0; at < second.size(); at += 100 * c.channels)
      line.play(second.data() + at, std::min<std::size_t>(100 * c.channels, second.size() - at), c.channels, c.cardRate,
                {1.0f, 1.0f}, at == 0, out);
    EXPECT_NEAR(static_cast<double>(out.size() / 2) + line.pendingFrames(), c.outRate, 1.0);
    for (int i = 0; i < 100; ++i) line.rest(c.outRate / 100.0, out);  // a second of rest in pieces
    // Less than one input frame of the rest may wait for the next.
    EXPECT_NEAR(static_cast<double>(out.size() / 2) + line.pendingFrames(), 2.0 * c.outRate,
                1.0 + c.outRate / c.cardRate);
  }
}

TEST(FadeOut, RampsToSilenceOverItsLengthAndStaysThere) {
  host::FadeOut fade;
  std::vector<float> s(2 * 400, 1.0f);
  fade.apply(s.data(), 10);  // nothing before it begins
  EXPECT_EQ(s[18], 1.0f);
  fade.begin(host::FadeOut::FramesAt(48000));
  ASSERT_EQ(host::FadeOut::FramesAt(48000), 240);
  fade.apply(s.data() + 20, 100);
  fade.apply(s.data() + 220, 290);
  EXPECT_GT(s[20], 0.99f);
  for (std::size_t i = 11; i < 250; ++i) ASSERT_LE(s[2 * i], s[2 * i - 2]) << i;
  EXPECT_LT(s[2 * 248], 1e-3f);
  for (std::size_t i = 250; i < 400; ++i) ASSERT_EQ(s[2 * i], 0.0f) << i;
  EXPECT_TRUE(fade.finished());
}

}  // namespace
