#include "host/native/listening_pipeline.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

using pc::kMillisecond;
using pc::kSecond;
using pc::Tick;

// The card's runs of 2 ms as the emulated card hands them over, with what a real run has: a
// pause the stream fills, a run the clock places earlier than the stream has reached (its
// frames taken back), stereo with the mixer's gains apart, and an end in the middle of a run.
struct Script {
  struct Run {
    Tick now;
    int channels;
    host::StereoGain gain;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Run> runs;
  std::vector<Tick> idles;  // after each run, up to this moment
  Tick end = 0;

  Script() {
    Tick t = 0;
    std::int64_t i = 0;
    auto add = [&](int n, int channels, host::StereoGain gain, Tick late = 0) {
      for (int k = 0; k < n; ++k) {
        Run r{t + 2 * kMillisecond - late, channels, gain, {}};
        for (int f = 0; f < 44; ++f, ++i)
          for (int c = 0; c < channels; ++c)
            r.bytes.push_back(static_cast<std::uint8_t>(
                40 + 30 * std::sin(0.07 * static_cast<double>(i) * (c + 1)) + ((i / 5000) % 2) * 20));
        t += 2 * kMillisecond;
        runs.push_back(std::move(r));
        idles.push_back(runs.back().now);
      }
    };
    add(900, 1, {1.0f, 1.0f});
    idles.back() += 300 * kMillisecond;  // a pause
    t += 300 * kMillisecond;
    add(600, 2, {0.8f, 0.5f});
    add(1, 2, {0.8f, 0.5f}, 5 * kMillisecond);  // placed before where the stream has reached
    add(900, 1, {0.7f, 0.7f});
    end = t - kMillisecond;
  }

  void play(host::AudioTimeline& t, std::vector<float>& out) const {
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const Run& r = runs[k];
      t.add(r.bytes.data(), r.bytes.size(), r.channels, 22222, r.gain, r.now, out);
      for (Tick at = r.now; at <= idles[k]; at += 2 * kMillisecond) t.idle(at, out);
    }
    t.finish(end, out);
  }
};

TEST(ListeningPipeline, ItsFramesAreTheStreamsMadeOnOneThreadBitForBit) {
  const Script script;
  std::vector<float> own;
  {
    host::AudioTimeline t(48000, 0);
    script.play(t, own);
  }
  ASSERT_EQ(own.size() / 2, static_cast<std::size_t>((script.end * 48000 + kSecond - 1) / kSecond));
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " filter threads");
    std::vector<float> written;
    std::mutex mutex;
    {
      host::ListeningPipeline pipeline(
          48000,
          [&](const float* stereo, std::size_t frames) {
            std::lock_guard lock(mutex);
            written.insert(written.end(), stereo, stereo + 2 * frames);
          },
          threads);
      host::AudioTimeline t(48000, 0);
      t.deferTo(&pipeline);
      std::vector<float> none;
      script.play(t, none);
      EXPECT_TRUE(none.empty());  // all of it through the pipeline
      pipeline.wait();
    }
    ASSERT_EQ(written.size(), own.size());
    for (std::size_t i = 0; i < own.size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(written[i]), std::bit_cast<std::uint32_t>(own[i])) << "frame " << i / 2;
    EXPECT_LT(std::fabs(written.back()), 1e-4f);  // faded out
  }
}

}  // namespace
