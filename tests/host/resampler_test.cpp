#include "host/sound/resampler.hpp"

#include <gtest/gtest.h>

namespace {

std::vector<float> Resample(host::Resampler& r, const std::vector<std::uint8_t>& in, std::size_t chunk, float gl = 1, float gr = 1) {
  std::vector<float> out;
  for (std::size_t at = 0; at < in.size(); at += chunk)
    r.process(in.data() + at, std::min(chunk, in.size() - at), gl, gr, out);
  return out;
}

TEST(Resampler, InterpolatesBetweenNeighbouringFrames) {
  host::Resampler r;
  r.setFormat(1, 1, 2);  // every input frame gives two outputs: on it and half-way to the next
  const auto out = Resample(r, {192, 128, 64}, 3);
  // Left and right alike; the first interval starts from silence.
  const std::vector<float> expected = {0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.25f, 0.25f, 0, 0, -0.25f, -0.25f};
  EXPECT_EQ(out, expected);
}

TEST(Resampler, OutputLengthFollowsTheRatesWhateverTheChunks) {
  struct Case {
    int channels, in, out;
  };
  const Case cases[] = {{1, 22222, 48000}, {2, 22222, 48000}, {1, 8000, 44100}, {2, 44444, 22050}, {1, 11111, 11111}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
    std::vector<std::uint8_t> second(static_cast<std::size_t>(c.in * c.channels));
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 37);
    host::Resampler whole, pieces;
    whole.setFormat(c.channels, c.in, c.out);
    pieces.setFormat(c.channels, c.in, c.out);
    const auto a = Resample(whole, second, second.size());
    const auto b = Resample(pieces, second, static_cast<std::size_t>(c.channels) * 7);  // pieces of 7 frames
    EXPECT_EQ(a.size(), static_cast<std::size_t>(c.out) * 2);  // one second in, one second out
    EXPECT_EQ(a, b);
  }
}

TEST(Resampler, MonoPlaysOnBothSidesAndEachSideHasItsGain) {
  host::Resampler r;
  r.setFormat(1, 1000, 1000);
  auto out = Resample(r, {192, 192}, 2, 1.0f, 0.5f);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_FLOAT_EQ(out[2], 0.5f);
  EXPECT_FLOAT_EQ(out[3], 0.25f);

  r.setFormat(2, 1000, 1000);
  out = Resample(r, {255, 0, 255, 0}, 4, 0.5f, 1.0f);  // left full up, right full down
  ASSERT_EQ(out.size(), 4u);
  EXPECT_FLOAT_EQ(out[2], 127.0f / 128.0f * 0.5f);
  EXPECT_FLOAT_EQ(out[3], -1.0f);
}

TEST(Resampler, FormatChangeJoinsWithoutAJump) {
  host::Resampler r;
  r.setFormat(1, 22222, 48000);
  std::vector<float> out = Resample(r, std::vector<std::uint8_t>(2000, 0xC0), 100);
  r.setFormat(2, 11111, 48000);
  const std::size_t join = out.size();
  r.process(std::vector<std::uint8_t>(2, 0xC0).data(), 2, 1, 1, out);
  ASSERT_GT(out.size(), join);
  EXPECT_FLOAT_EQ(out[join], 0.5f);  // starts from the last frame of the old format
}

}  // namespace
