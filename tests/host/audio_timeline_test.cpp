#include "host/live/audio_timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using pc::kMillisecond;
using pc::kSecond;
using pc::Tick;

// The card as the emulated one hands its bytes over: runs of 2 ms, each at the time of its last
// byte, from `start`; the bytes come from `sample(i)` for the i-th frame. `exactRate` is the
// card's true rate (the hook is told the whole number).
struct Card {
  double exactRate = 22222.0;
  int channels = 1;
  std::uint8_t (*sample)(std::int64_t) = [](std::int64_t) -> std::uint8_t { return 0xC0; };

  // Plays frames [first, first + count) starting at emulated time `start` (frame `first`).
  void play(host::AudioTimeline& t, Tick start, std::int64_t count, std::vector<float>& out) const {
    std::vector<std::uint8_t> run;
    std::int64_t done = 0;
    while (done < count) {
      const auto n = std::min<std::int64_t>(count - done, static_cast<std::int64_t>(exactRate * 0.002));
      run.clear();
      for (std::int64_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) run.push_back(sample(done + i));
      done += n;
      const Tick at = start + static_cast<Tick>(std::llround((done - 1) * 1e9 / exactRate));
      t.add(run.data(), run.size(), channels, static_cast<int>(exactRate), {1.0f, 1.0f}, at, out);
    }
  }
};

std::int64_t Frames(const std::vector<float>& s) { return static_cast<std::int64_t>(s.size() / 2); }

// The first frame at or after `from` that is not silent.
std::int64_t FirstSound(const std::vector<float>& s, std::int64_t from = 0) {
  for (std::int64_t i = from; i < Frames(s); ++i)
    if (s[static_cast<std::size_t>(2 * i)] != 0.0f) return i;
  return -1;
}

TEST(AudioTimeline, TheStreamKeepsToTheEmulatedClock) {
  // Ten seconds of the card at its true rates (a whole number only for the hook): the stream
  // never leaves the clock by more than a few frames and ends exactly on it.
  struct Case {
    double rate;
    int channels;
  };
  const Case cases[] = {{1e6 / 45, 1}, {1e6 / 45, 2}, {1e6 / 125, 1}, {44100.0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    host::AudioTimeline t(48000, 0);
    std::vector<float> out;
    Card card{c.rate, c.channels};
    std::int64_t worst = 0;
    for (int second = 0; second < 10; ++second) {
      const auto first = static_cast<std::int64_t>(std::llround(second * c.rate));
      const auto next = static_cast<std::int64_t>(std::llround((second + 1) * c.rate));
      card.play(t, static_cast<Tick>(std::llround(first * 1e9 / c.rate)), next - first, out);
      const Tick now = static_cast<Tick>(std::llround((next - 1) * 1e9 / c.rate));
      worst = std::max(worst, std::abs(Frames(out) - t.framesBefore(now)));
    }
    EXPECT_LE(worst, 4);
    t.finish(10 * kSecond, out);
    EXPECT_EQ(Frames(out), 480000);
    EXPECT_EQ(t.framesOut(), 480000);
  }
}

TEST(AudioTimeline, SilencesKeepTheirPlace) {
  // A run, a pause of 300 ms, another run: the second starts where its emulated time says, and
  // the pause is silence that the stream gives out as time passes.
  host::AudioTimeline t(48000, 0);
  std::vector<float> out;
  const Card card;
  card.play(t, 100 * kMillisecond, 2222, out);  // 100 ms of sound from 0.1 s
  const std::int64_t firstEnd = Frames(out);
  for (Tick now = 200 * kMillisecond; now < 500 * kMillisecond; now += 2 * kMillisecond) t.idle(now, out);
  // During the pause the stream kept up, a few milliseconds behind the clock.
  EXPECT_GT(Frames(out), t.framesBefore(490 * kMillisecond));
  EXPECT_LE(Frames(out), t.framesBefore(500 * kMillisecond));
  card.play(t, 500 * kMillisecond, 2222, out);
  EXPECT_NEAR(static_cast<double>(FirstSound(out)), 4800, 3);
  EXPECT_NEAR(static_cast<double>(FirstSound(out, firstEnd + 100)), 24000, 3);
  for (std::int64_t i = firstEnd + 50; i < 24000 - 50; ++i) ASSERT_EQ(out[static_cast<std::size_t>(2 * i)], 0.0f) << i;
}

TEST(AudioTimeline, AStreamStartedLateTakesOnlyWhatFollowsItsStart) {
  // Started at 1 s, in the middle of the card's run: frame 0 is the sound of that moment.
  host::AudioTimeline t(48000, kSecond);
  std::vector<float> out;
  Card card;
  card.sample = [](std::int64_t i) -> std::uint8_t { return i < 22222 ? 0x80 : 0xC0; };  // silent for the first second
  card.play(t, 0, 22222 * 2, out);
  t.finish(2 * kSecond, out);
  EXPECT_EQ(Frames(out), 48000);
  EXPECT_LE(FirstSound(out), 2);
  EXPECT_NEAR(out[2 * 24000], 0.5f, 1e-6);
}

TEST(AudioTimeline, FinishGivesExactlyTheStreamUpToTheEnd) {
  struct Case {
    Tick soundUntil, end;
  };
  const Case cases[] = {{0, 1 * kSecond}, {500 * kMillisecond, 1 * kSecond}, {1 * kSecond, 1 * kSecond + 1},
                        {1 * kSecond, 1 * kSecond + kMillisecond / 10}};
  for (const auto& c : cases) {
    host::AudioTimeline t(44100, 0);
    std::vector<float> out;
    Card{}.play(t, 0, c.soundUntil * 22222 / kSecond, out);
    t.finish(c.end, out);
    EXPECT_EQ(Frames(out), t.framesBefore(c.end)) << c.soundUntil << " " << c.end;
    EXPECT_EQ(t.framesBefore(c.end), (c.end * 44100 + kSecond - 1) / kSecond);
  }
}

}  // namespace
