#include "host/sound/resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

constexpr double kPi = 3.14159265358979;

// `frames` stereo frames of f(i) on both sides, through `r` in pieces of `chunk` frames.
std::vector<float> Resample(host::Resampler& r, std::size_t frames, std::size_t chunk,
                            const std::function<float(std::size_t)>& f) {
  std::vector<float> in(2 * frames), out;
  for (std::size_t i = 0; i < frames; ++i) in[2 * i] = in[2 * i + 1] = f(i);
  for (std::size_t at = 0; at < frames; at += chunk) r.process(in.data() + 2 * at, std::min(chunk, frames - at), out);
  return out;
}

TEST(Resampler, OutputLengthFollowsTheRatesWhateverTheChunks) {
  // What comes out plus what the look-ahead holds is exactly the input times the ratio; how the
  // input is cut into pieces changes nothing.
  struct Case {
    double in, out;
  };
  const Case cases[] = {{22222, 48000}, {1e6 / 45, 48000}, {8000, 44100}, {44444, 22050}, {11111, 11111}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
    auto tone = [&](std::size_t i) { return static_cast<float>(0.5 * std::sin(2 * kPi * 440 * i / c.in)); };
    host::Resampler whole, pieces;
    whole.setRatio(c.out / c.in);
    pieces.setRatio(c.out / c.in);
    const auto frames = static_cast<std::size_t>(c.in);
    const auto a = Resample(whole, frames, frames, tone);
    const auto b = Resample(pieces, frames, 7, tone);
    EXPECT_NEAR(static_cast<double>(a.size() / 2) + whole.pendingFrames(), frames * c.out / c.in, 1e-6);
    EXPECT_LT(whole.pendingFrames(), 0.003 * c.out);  // the look-ahead stays under 3 ms
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
  }
}

TEST(Resampler, EachOutputFrameIsTheInputAtItsOwnTime) {
  // A step and a tone: the output is the input at time n / ratio, with no delay of its own.
  struct Case {
    double in, out;
  };
  const Case cases[] = {{22222, 48000}, {44100, 48000}, {48000, 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
    const double ratio = c.out / c.in;
    host::Resampler step;
    step.setRatio(ratio);
    const auto s = Resample(step, 4000, 50, [](std::size_t i) { return i >= 1000 ? 1.0f : 0.0f; });
    std::size_t cross = 0;
    while (cross < s.size() / 2 && s[2 * cross] < 0.5f) ++cross;
    EXPECT_NEAR(static_cast<double>(cross) / ratio, 999.5, 1.0 / ratio + 0.01);

    host::Resampler tone;
    tone.setRatio(ratio);
    const double hz = 1000;
    const auto t = Resample(tone, static_cast<std::size_t>(c.in), 100,
                            [&](std::size_t i) { return static_cast<float>(0.5 * std::sin(2 * kPi * hz * i / c.in)); });
    double worst = 0;
    for (std::size_t n = 2000; n < t.size() / 2; ++n)
      worst = std::max(worst, std::fabs(t[2 * n] - 0.5 * std::sin(2 * kPi * hz * n / c.out)));
    EXPECT_LT(worst, 2e-3);
  }
}

TEST(Resampler, ARatioChangeKeepsThePhase) {
  // A tone through ratio steps of half a percent either way: no frame jumps more than the
  // tone's own slope allows, and the frame count follows the ratios to within a frame.
  host::Resampler r;
  const double base = 48000.0 / 22222.0;
  std::vector<float> out;
  std::vector<float> in(2 * 44);
  double expected = 0;
  std::size_t i = 0;
  for (int run = 0; run < 500; ++run) {
    const double ratio = base * (run % 2 ? 1.005 : 0.995);
    r.setRatio(ratio);
    for (std::size_t k = 0; k < 44; ++k, ++i)
      in[2 * k] = in[2 * k + 1] = static_cast<float>(0.5 * std::sin(2 * kPi * 1000 * i / 22222.0));
    r.process(in.data(), 44, out);
    expected += 44 * ratio;
  }
  EXPECT_NEAR(static_cast<double>(out.size() / 2) + r.pendingFrames(), expected, 1.0);
  const double slope = 0.5 * 2 * kPi * 1000 / 48000;  // the most a frame may move
  for (std::size_t n = 200; n < out.size() / 2; ++n)
    ASSERT_LT(std::fabs(out[2 * n] - out[2 * n - 2]), slope * 1.02) << n;
}

TEST(Resampler, ResetForgetsWhatCameBefore) {
  host::Resampler r;
  r.setRatio(2.0);
  Resample(r, 1000, 1000, [](std::size_t) { return 0.8f; });
  r.reset();
  EXPECT_EQ(r.pendingFrames(), 0.0);
  const auto quiet = Resample(r, 1000, 1000, [](std::size_t) { return 0.0f; });
  ASSERT_FALSE(quiet.empty());
  for (float v : quiet) ASSERT_EQ(v, 0.0f);
}

}  // namespace
