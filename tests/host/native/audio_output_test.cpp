// The speakers on SDL's disk audio driver, which writes what the device would play to a file.
#include "host/native/audio_output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;

class Speakers : public testing::Test {
 protected:
  void SetUp() override {
    file = fs::temp_directory_path() / ("speakers_" + std::to_string(::getpid()) + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  void TearDown() override {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    fs::remove(file);
  }

  // Plays what `feed` gives, waits until the device has taken all of it, and returns what it
  // played (interleaved stereo).
  std::vector<float> playAll(const host::AudioSettings& settings, const std::function<void(host::AudioOutput&)>& feed) {
    host::AudioOutput out;
    std::string why;
    EXPECT_TRUE(out.open(settings, &why)) << why;
    rate = out.deviceRate();
    feed(out);
    // The device runs in real time: wait for it to run dry (it then counts an underrun).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.underruns() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(out.underruns(), 1u);
    EXPECT_EQ(out.droppedFrames(), 0u);
    out.close();
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

  struct Side {
    double mean = 0, peak = 0, rms = 0;
  };
  // Mean, largest swing and RMS swing of one side over frames [from, to).
  static Side Measure(const std::vector<float>& s, int side, std::size_t from, std::size_t to) {
    Side r;
    to = std::min(to, s.size() / 2);
    for (std::size_t i = from; i < to; ++i) r.mean += s[2 * i + side];
    r.mean /= static_cast<double>(std::max<std::size_t>(1, to - from));
    for (std::size_t i = from; i < to; ++i) {
      r.peak = std::max(r.peak, std::fabs(s[2 * i + side] - r.mean));
      r.rms += (s[2 * i + side] - r.mean) * (s[2 * i + side] - r.mean);
    }
    r.rms = std::sqrt(r.rms / static_cast<double>(std::max<std::size_t>(1, to - from)));
    return r;
  }
  // Frames whose left side swings more than `level` from silence.
  static std::size_t Loud(const std::vector<float>& s, float level) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) n += std::fabs(s[i]) > level;
    return n;
  }
  // Where the sound starts: the first frame that is not silent.
  static std::size_t Start(const std::vector<float>& s) {
    std::size_t i = 0;
    while (2 * i + 1 < s.size() && s[2 * i] == 0.0f && s[2 * i + 1] == 0.0f) ++i;
    return i;
  }

  fs::path file;
  int rate = 0;
};

TEST_F(Speakers, TheSwingIsAmplified) {
  // 0.6 s of a 250 Hz tone swinging 0.05 at the line level (its offset taken away by the line's
  // capacitor before), at the device's rate, louder on the left.
  std::vector<float> wave;
  const auto played = playAll({40, 100}, [&](host::AudioOutput& out) {
    const int n = out.deviceRate() * 6 / 10;
    for (int i = 0; i < n; ++i) {
      const auto swing = static_cast<float>(0.05 * std::sin(2 * 3.14159265358979 * 250.0 * i / out.deviceRate()));
      wave.push_back(swing);
      wave.push_back(swing / 2);
    }
    out.write(wave.data(), wave.size() / 2);
  });
  const std::size_t start = Start(played);
  const float gain = host::SpeakerFilter::GainForVolume(100);
  const std::size_t from = start + static_cast<std::size_t>(rate) / 5, to = start + static_cast<std::size_t>(rate) / 2;
  const Side left = Measure(played, 0, from, to), right = Measure(played, 1, from, to);
  EXPECT_NEAR(left.mean, 0.0, 0.01);
  EXPECT_NEAR(right.mean, 0.0, 0.01);
  EXPECT_NEAR(left.peak, 0.05 * gain, 0.05 * gain * 0.05);
  EXPECT_NEAR(right.peak, 0.025 * gain, 0.025 * gain * 0.05);
}

TEST_F(Speakers, TheCardsBytesArriveResampledWithTheMixerGainPerSide) {
  // 0.25 s of a square wave at 22222 Hz stereo: left 0xA0/0x60, right 0x90/0x70, after 10 ms of
  // the middle level the card starts from.
  std::vector<std::uint8_t> bytes(2 * 222, 0x80);
  for (int i = 0; i < 22222 / 4; ++i) {
    const bool up = (i / 11) % 2;
    bytes.push_back(up ? 0xA0 : 0x60);
    bytes.push_back(up ? 0x90 : 0x70);
  }
  const auto played = playAll({40, 10}, [&](host::AudioOutput& out) {
    for (std::size_t at = 0; at < bytes.size(); at += 500)
      out.play(bytes.data() + at, std::min<std::size_t>(500, bytes.size() - at), 2, 22222, 1.0f, 0.5f);
  });
  const std::size_t start = Start(played);
  const Side left =
      Measure(played, 0, start + static_cast<std::size_t>(rate) / 20, start + static_cast<std::size_t>(rate) / 5);
  const Side right =
      Measure(played, 1, start + static_cast<std::size_t>(rate) / 20, start + static_cast<std::size_t>(rate) / 5);
  // 10% volume is the line level itself: 0.25 of full scale on the left, half of 0.125 on the right
  // (a band-limited square: its RMS, as its peak overshoots).
  EXPECT_NEAR(left.rms, 0.25, 0.02);
  EXPECT_NEAR(right.rms, 0.0625, 0.01);
  const double expected = rate * 0.25;
  EXPECT_NEAR(static_cast<double>(Loud(played, 0.1f)), expected, expected * 0.05) << "at " << rate << " Hz";
}

TEST_F(Speakers, ChangeOfRateAndChannelsMidRunKeepsBothParts) {
  std::vector<std::uint8_t> mono(222, 0x80), stereo;                                // 10 ms at the middle
  for (int i = 0; i < 22222 / 10; ++i) mono.push_back((i / 11) % 2 ? 0xA0 : 0x60);  // 0.1 s, 0.25 swing
  for (int i = 0; i < 11111 / 10; ++i) {                                            // 0.1 s, 0.5 swing
    const bool up = (i / 6) % 2;
    stereo.insert(stereo.end(),
                  {static_cast<std::uint8_t>(up ? 0xC0 : 0x40), static_cast<std::uint8_t>(up ? 0xC0 : 0x40)});
  }
  const auto played = playAll({40, 10}, [&](host::AudioOutput& out) {
    out.play(mono.data(), mono.size(), 1, 22222, 1.0f, 1.0f);
    out.play(stereo.data(), stereo.size(), 2, 11111, 1.0f, 1.0f);
  });
  // The mono stretch swings 0.25 and the stereo stretch 0.5; each lasts its 0.1 s.
  auto first = [&](float level) {
    std::size_t i = 0;
    while (2 * i < played.size() && std::fabs(played[2 * i]) <= level) ++i;
    return i;
  };
  std::size_t last = played.size() / 2;
  while (last > 0 && std::fabs(played[2 * (last - 1)]) <= 0.35f) --last;
  const double monoStart = static_cast<double>(first(0.15f)), stereoStart = static_cast<double>(first(0.35f));
  EXPECT_NEAR((stereoStart - monoStart) / rate, 0.1, 0.003);
  EXPECT_NEAR((static_cast<double>(last) - stereoStart) / rate, 0.1, 0.003);
}

TEST_F(Speakers, ClosingFadesOutInsteadOfStoppingOnAStep) {
  // A second of a 1 kHz tone at the line level, closed while it plays: what was heard ends in a
  // fade of a few milliseconds, with no frame stepping further than the tone itself does.
  std::vector<float> played;
  {
    host::AudioOutput out;
    std::string why;
    ASSERT_TRUE(out.open({40, 10}, &why)) << why;
    rate = out.deviceRate();
    std::vector<float> wave;
    for (int i = 0; i < rate; ++i) {
      const auto v = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 1000.0 * i / rate));
      wave.insert(wave.end(), {v, v});
    }
    out.write(wave.data(), wave.size() / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    out.close();
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  played.resize(bytes.size() / sizeof(float));
  std::memcpy(played.data(), bytes.data(), played.size() * sizeof(float));
  ASSERT_GT(Loud(played, 0.4f), static_cast<std::size_t>(rate / 20));
  ASSERT_LT(Loud(played, 0.4f), static_cast<std::size_t>(rate / 2));  // it was cut short
  const double slope = 0.5 * 2 * 3.14159265358979 * 1000.0 / rate;
  for (std::size_t i = 2; i < played.size(); i += 2)
    ASSERT_LT(std::fabs(played[i] - played[i - 2]), slope * 1.05) << i / 2;
  EXPECT_EQ(played[played.size() - 2], 0.0f);
}

TEST_F(Speakers, LatencyIsTheDeviceBufferAndTheCushion) {
  for (int ms : {20, 40, 100, 250}) {
    host::AudioOutput out;
    std::string why;
    ASSERT_TRUE(out.open({ms, 100}, &why)) << why;
    const double total =
        (out.deviceBufferFrames() + static_cast<double>(out.targetFrames())) * 1000.0 / out.deviceRate();
    EXPECT_NEAR(total, ms, 1.0) << ms;
    if (ms >= 40) {
      EXPECT_LE(out.deviceBufferFrames() * 1000.0 / out.deviceRate(), ms / 2.0) << ms;
    }
  }
}

}  // namespace
