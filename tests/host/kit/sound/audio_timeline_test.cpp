#include "host/kit/sound/audio_timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using pc::kMillisecond;
using pc::kSecond;
using pc::Tick;

// A 1 kHz tone of half scale at 22222 Hz from frame 0, where it starts at the middle level.
std::uint8_t Tone(std::int64_t i) {
  return static_cast<std::uint8_t>(0x80 + std::lround(64 * std::sin(2 * 3.14159265358979 * 1000 * i / 22222.0)));
}

// The card as the emulated one hands its bytes over: runs of 2 ms, each at the time of its last
// byte, from `start`; the bytes come from `sample(i)` for the i-th frame. `exactRate` is the
// card's true rate (the hook is told the whole number).
struct Card {
  double exactRate = 22222.0;
  int channels = 1;
  std::uint8_t (*sample)(std::int64_t) = Tone;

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

// The first frame at or after `from` that is heard (the tone's first frames after its start).
std::int64_t FirstSound(const std::vector<float>& s, std::int64_t from = 0) {
  for (std::int64_t i = from; i < Frames(s); ++i)
    if (std::fabs(s[static_cast<std::size_t>(2 * i)]) > 0.05f) return i;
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
      worst = std::max(worst, std::abs(Frames(out) - (t.framesBefore(now) - t.heldBackFrames())));
    }
    EXPECT_LE(worst, 4);
    t.finish(10 * kSecond, out);
    EXPECT_EQ(Frames(out), 480000);
    EXPECT_EQ(t.framesOut(), 480000);
  }
}

TEST(AudioTimeline, SilencesKeepTheirPlace) {
  // A run, a pause of 300 ms, another run: the second starts where its emulated time says, and
  // the pause, the card's last level dying away in the capacitor and the speakers' low end, is
  // given out as time passes.
  host::AudioTimeline t(48000, 0);
  std::vector<float> out;
  const Card card;
  card.play(t, 100 * kMillisecond, 2222, out);  // 100 ms of sound from 0.1 s
  const std::int64_t firstEnd = Frames(out);
  for (Tick now = 200 * kMillisecond; now < 500 * kMillisecond; now += 2 * kMillisecond) t.idle(now, out);
  // During the pause the stream kept up, a few milliseconds (and the fade's length) behind the clock.
  EXPECT_GT(Frames(out), t.framesBefore(490 * kMillisecond - host::AudioTimeline::kFade));
  EXPECT_LE(Frames(out), t.framesBefore(500 * kMillisecond));
  card.play(t, 500 * kMillisecond, 2222, out);
  t.finish(700 * kMillisecond, out);
  // 1 kHz at 22222 Hz reaches a tenth of its swing 0.7 frames (at 48 kHz) after it starts.
  EXPECT_NEAR(static_cast<double>(FirstSound(out)), 4801, 2);
  EXPECT_NEAR(static_cast<double>(FirstSound(out, 10000)), 24001, 2);
  // The low end rings as it settles, each swing smaller: every 20 ms of the pause is quieter than
  // the 20 ms before.
  auto peak = [&](std::int64_t from) {
    float most = 0.0f;
    for (std::int64_t i = from; i < from + 960; ++i) most = std::max(most, std::fabs(out[2 * i]));
    return most;
  };
  for (std::int64_t from = 10050 + 960; from + 960 <= 24000 - 50; from += 960)
    ASSERT_LT(peak(from), peak(from - 960)) << from;
  EXPECT_LT(std::fabs(out[2 * (24000 - 50)]), 1e-3f);
  EXPECT_GT(firstEnd, 4800);
}

TEST(AudioTimeline, AStreamStartedLateTakesOnlyWhatFollowsItsStart) {
  // Started at 1 s, in the middle of the card's run: frame 0 is the sound of that moment.
  host::AudioTimeline t(48000, kSecond);
  std::vector<float> out;
  Card card;
  card.sample = [](std::int64_t i) -> std::uint8_t {
    return i < 22222 ? 0x80 : Tone(i - 22222);
  };  // silent for the first second
  card.play(t, 0, 22222 * 2, out);
  t.finish(2 * kSecond, out);
  EXPECT_EQ(Frames(out), 48000);
  EXPECT_LE(FirstSound(out), 2);
  // A quarter of the tone's period in; the speakers' low end answers a tone that starts at once
  // with a few hundredths for some milliseconds.
  EXPECT_NEAR(out[2 * 12], 0.5f, 0.035f);
  EXPECT_NEAR(out[2 * 24012], 0.5f, 0.02f);
}

TEST(AudioTimeline, StartsAndEndsMakeNoThump) {
  // The detection's block at the middle level, a rest, then the mixer's silence far below the
  // middle with the music on it, then the card stops, then the stream ends in the middle of
  // another run: nothing louder than the music, no step faster than it, and an end that fades.
  host::AudioTimeline t(48000, 0);
  std::vector<float> out;
  Card block;
  block.sample = [](std::int64_t) -> std::uint8_t { return 0x80; };
  block.play(t, 0, 5555, out);
  for (Tick now = 260 * kMillisecond; now < 1742 * kMillisecond; now += 2 * kMillisecond) t.idle(now, out);
  Card music;
  music.sample = [](std::int64_t i) -> std::uint8_t { return static_cast<std::uint8_t>(32 + (Tone(i) - 0x80) / 4); };
  music.play(t, 1742 * kMillisecond, 22222, out);
  for (Tick now = 2750 * kMillisecond; now < 3000 * kMillisecond; now += 2 * kMillisecond) t.idle(now, out);
  music.play(t, 3000 * kMillisecond, 8888, out);
  t.finish(3400 * kMillisecond, out);
  ASSERT_EQ(Frames(out), t.framesBefore(3400 * kMillisecond));
  const double tone = 16.0 / 128;
  double peak = 0, step = 0;
  for (std::size_t i = 0; i < out.size(); i += 2) {
    peak = std::max(peak, std::fabs(static_cast<double>(out[i])));
    if (i >= 2) step = std::max(step, std::fabs(static_cast<double>(out[i] - out[i - 2])));
  }
  EXPECT_LT(peak, tone * 1.05);
  EXPECT_LT(step, tone * 2 * 3.14159265358979 * 1000 / 48000 * 1.3);  // give or take the 8-bit steps
  EXPECT_LT(std::fabs(out[out.size() - 2]), 1e-3f);
  // Before the fade, the music plays at its full swing.
  double before = 0;
  for (std::size_t i = out.size() - 2 * 960; i < out.size() - 2 * 480; i += 2)
    before = std::max(before, std::fabs(static_cast<double>(out[i])));
  EXPECT_GT(before, tone * 0.95);
}

TEST(AudioTimeline, ARunInPiecesAtOneMomentIsOneRun) {
  // 100 ms handed over as two pieces at the moment the card took the last byte (its buffer
  // wrapped): the same stream as the run in one piece.
  const Card card;
  std::vector<std::uint8_t> run;
  for (std::int64_t i = 0; i < 2222; ++i) run.push_back(card.sample(i));
  const Tick end = 100 * kMillisecond + static_cast<Tick>(std::llround(2221 * 1e9 / 22222));
  std::vector<float> whole, pieces;
  host::AudioTimeline a(48000, 0), b(48000, 0);
  a.add(run.data(), run.size(), 1, 22222, {1.0f, 1.0f}, end, whole);
  b.add(run.data(), 1800, 1, 22222, {1.0f, 1.0f}, end, pieces);
  b.add(run.data() + 1800, run.size() - 1800, 1, 22222, {1.0f, 1.0f}, end, pieces);
  a.finish(end, whole);
  b.finish(end, pieces);
  ASSERT_EQ(whole.size(), pieces.size());
  EXPECT_NEAR(static_cast<double>(FirstSound(pieces)), static_cast<double>(FirstSound(whole)), 1);
  double worst = 0;
  for (std::size_t i = 0; i < whole.size(); ++i)
    worst = std::max(worst, std::fabs(static_cast<double>(whole[i] - pieces[i])));
  EXPECT_LT(worst, 0.02);
}

TEST(AudioTimeline, FinishGivesExactlyTheStreamUpToTheEnd) {
  struct Case {
    Tick soundUntil, end;
  };
  const Case cases[] = {{0, 1 * kSecond},
                        {500 * kMillisecond, 1 * kSecond},
                        {1 * kSecond, 1 * kSecond + 1},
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

namespace {

TEST(AudioTimeline, TheIdlesThatChangeNothingCanBeLeftOut) {
  // The card's runs with the interrupt points' idles between them every half millisecond, then a
  // pause and more runs: the stream without the idles IdleChangesNothing names is the very same.
  const Card card;
  std::vector<float> all, fewer;
  host::AudioTimeline a(48000, 0), b(48000, 0);
  std::int64_t left = 0, calls = 0;
  Tick lastRun = -1;
  auto run = [&](Tick at, std::int64_t first) {
    std::vector<std::uint8_t> bytes;
    for (std::int64_t i = 0; i < 44; ++i) bytes.push_back(card.sample(first + i));
    a.add(bytes.data(), bytes.size(), 1, 22222, {1.0f, 1.0f}, at, all);
    b.add(bytes.data(), bytes.size(), 1, 22222, {1.0f, 1.0f}, at, fewer);
    lastRun = at;
  };
  auto idle = [&](Tick at) {
    ++calls;
    a.idle(at, all);
    if (lastRun >= 0 && host::AudioTimeline::IdleChangesNothing(lastRun, at)) {
      ++left;
      return;
    }
    b.idle(at, fewer);
  };
  Tick t = 10 * kMillisecond;
  for (int k = 0; k < 2000; ++k) {
    if (k == 900) t += 300 * kMillisecond;  // a pause
    t += 2 * kMillisecond;
    run(t, 44 * k);
    for (Tick i = t; i < t + 2 * kMillisecond; i += kMillisecond / 2) idle(i);
    if (k == 899)
      for (Tick i = t; i < t + 300 * kMillisecond; i += kMillisecond / 2) idle(i);
  }
  a.finish(t + kMillisecond, all);
  b.finish(t + kMillisecond, fewer);
  EXPECT_GT(left, calls / 2);  // most of them
  ASSERT_EQ(all.size(), fewer.size());
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], fewer[i]) << "frame " << i / 2;
}

}  // namespace
