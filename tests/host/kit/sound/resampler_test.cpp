#include "host/kit/sound/resampler.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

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

// The level of a `hz` tone in side 0 of `s` (stereo at `rate`) from frame `from`, in dB of full scale,
// through a Hann window so that a strong tone elsewhere does not leak into it.
double LevelDb(const std::vector<float>& s, double hz, double rate, std::size_t from, std::size_t n) {
  double re = 0, im = 0, weights = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * i / (n - 1));
    const double x = s[2 * (from + i)] * w;
    re += x * std::cos(2 * kPi * hz * i / rate);
    im += x * std::sin(2 * kPi * hz * i / rate);
    weights += w;
  }
  return 20 * std::log10(2 * std::sqrt(re * re + im * im) / weights + 1e-30);
}

TEST(Resampler, TheBandIsFlatAndWhatLiesAboveItIsFarDown) {
  // A full-scale tone: its level where it belongs, and what the conversion adds at its image
  // (raising the rate) or its alias (lowering it), against what 8-bit samples can hold (48 dB).
  struct Case {
    double in, out, hz;
    double leastDb;  // the tone's level, at least
    double other;    // the image's or alias's frequency (0: none)
    double mostDb;   // its level, at most
  };
  const Case cases[] = {
      {22222, 48000, 1000, -0.05, 22222 - 1000, -80},  {22222, 48000, 8000, -0.1, 22222 - 8000, -75},
      {1e6 / 45, 44100, 6000, -0.05, 1e6 / 45 - 6000, -75}, {44100, 22050, 8000, -0.1, 0, 0},
      {44100, 22050, 15000, -200, 22050 - 15000, -75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out) + ", " + std::to_string(c.hz) + " Hz");
    host::Resampler r;
    r.setRatio(c.out / c.in);
    const auto s = Resample(r, static_cast<std::size_t>(c.in), 441,
                            [&](std::size_t i) { return static_cast<float>(std::sin(2 * kPi * c.hz * i / c.in)); });
    if (c.hz < c.out / 2) {
      EXPECT_GT(LevelDb(s, c.hz, c.out, 2000, 16384), c.leastDb);
    }
    if (c.other > 0) {
      EXPECT_LT(LevelDb(s, c.other, c.out, 2000, 16384), c.mostDb);
    }
  }
}

TEST(Resampler, OneBufferForBothSidesIsMonoAndSoundsTheSame) {
  // The same pointer for both sides is filtered once: exactly what two equal sides give.
  host::Resampler mono, stereo;
  mono.setRatio(48000 / 22222.0);
  stereo.setRatio(48000 / 22222.0);
  std::vector<float> side(3000), both(6000), a, b;
  for (std::size_t i = 0; i < side.size(); ++i)
    side[i] = both[2 * i] = both[2 * i + 1] = static_cast<float>(std::sin(0.05 * i) * std::cos(0.0031 * i));
  for (std::size_t at = 0; at < side.size(); at += 300) {
    mono.process(side.data() + at, side.data() + at, 300, a);
    stereo.process(both.data() + 2 * at, 300, b);
  }
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST(Resampler, MonoAfterStereoKeepsTheSidesApartWhereTheyDiffered) {
  // Stereo, then a lower rate that needs a longer filter, then mono from one buffer: exactly what
  // two buffers of the same frames give (which are never taken as mono), so the outputs that
  // still reach back into the stereo frames are stereo.
  host::Resampler mono, sides;
  std::vector<float> wide(2 * 200), a, b;
  for (std::size_t i = 0; i < 200; ++i) {
    wide[2 * i] = 0.5f;
    wide[2 * i + 1] = -0.5f;
  }
  std::vector<float> left(60, 0.25f), right(60, 0.25f);
  for (auto* r : {&mono, &sides}) {
    r->setRatio(0.5);
    r->process(wide.data(), 200, r == &mono ? a : b);
    r->setRatio(0.4);
  }
  for (int run = 0; run < 5; ++run) {
    mono.process(left.data(), left.data(), left.size(), a);
    sides.process(left.data(), right.data(), right.size(), b);
  }
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST(Resampler, WithoutARatioItPassesTheInputAtItsOwnRate) {
  host::Resampler r;
  std::vector<float> in(2 * 1000, 0.5f), out;
  r.process(in.data(), 1000, out);
  EXPECT_NEAR(static_cast<double>(out.size() / 2) + r.pendingFrames(), 1000.0, 1e-6);
  EXPECT_NEAR(out[2 * 900], 0.5f, 1e-6f);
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

namespace {

// A stream in uneven pieces, stereo and mono, with the clock's steering and a change of band
// (a table of another length) on the way: what a deferred resampler's batches make, filtered
// afterwards, is bit for bit what the resampler makes itself, and it owes the same frames
// after every piece.
TEST(Resampler, DeferredBatchesMakeExactlyItsOwnFrames) {
  host::Resampler own, deferred;
  std::vector<std::unique_ptr<host::Resampler::Batch>> batches;
  deferred.deferTo([&](std::unique_ptr<host::Resampler::Batch> b) { batches.push_back(std::move(b)); });
  std::vector<float> expected, none, left, right;
  std::size_t step = 0;
  auto piece = [&](std::size_t frames, bool mono) {
    left.resize(frames);
    right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i, ++step) {
      left[i] = static_cast<float>(0.4 * std::sin(0.013 * static_cast<double>(step)) + 0.1 * std::sin(1.7 * step));
      right[i] = mono ? left[i] : static_cast<float>(0.3 * std::cos(0.021 * static_cast<double>(step)));
    }
    own.process(left.data(), mono ? left.data() : right.data(), frames, expected);
    deferred.process(left.data(), mono ? left.data() : right.data(), frames, none);
    ASSERT_TRUE(none.empty());
    ASSERT_EQ(deferred.framesMade(), own.framesMade());
    ASSERT_EQ(2 * own.framesMade(), static_cast<std::int64_t>(expected.size()));
    ASSERT_EQ(deferred.pendingFrames(), own.pendingFrames()) << step;
  };
  const double ratios[] = {48000 / 22222.0, 48000 / 22222.0 * 1.004, 48000 / 22222.0 * 0.996, 22050 / 44100.0,
                           22050 / 44100.0 * 1.003, 48000 / 22222.0};
  std::size_t n = 0;
  for (double ratio : ratios) {
    own.setRatio(ratio);
    deferred.setRatio(ratio);
    for (int k = 0; k < 60; ++k, ++n) piece(1 + (n * 7919) % 900 + (n % 13 == 0 ? 40000 : 0), n % 5 < 2);
  }
  deferred.flush();
  std::vector<float> made;
  for (const auto& b : batches) {
    const std::size_t at = made.size();
    made.resize(at + 2 * b->frames);
    b->filter(made.data() + at);
  }
  EXPECT_GT(batches.size(), 10u);  // batches of its own making, and at each change of band
  ASSERT_EQ(made.size(), expected.size());
  for (std::size_t i = 0; i < made.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(made[i]), std::bit_cast<std::uint32_t>(expected[i])) << i;
}

}  // namespace
