// The speakers on SDL's disk audio driver, which writes what the device would play to a file.
#include "host/audio_output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

  // Plays the blocks, waits until the device has taken all of it, and returns what it played.
  std::vector<float> playAll(const std::function<void(host::AudioOutput&)>& feed) {
    host::AudioOutput out;
    std::string why;
    EXPECT_TRUE(out.open(&why)) << why;
    rate = out.deviceRate();
    feed(out);
    // The device runs in real time: wait for it to run dry (it then counts an underrun).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.underruns() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(out.droppedFrames(), 0u);
    out.close();
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

  // Stereo frames whose two sides are both within a hair of the given levels.
  static std::size_t FramesAt(const std::vector<float>& s, float left, float right) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) n += std::fabs(s[i] - left) < 0.01f && std::fabs(s[i + 1] - right) < 0.01f;
    return n;
  }

  fs::path file;
  int rate = 0;
};

TEST_F(Speakers, CardSoundArrivesResampledWithTheMixerGainPerSide) {
  const std::vector<std::uint8_t> mono(22222 / 5, 0xC0);  // 0.2 s at half scale
  const auto played = playAll([&](host::AudioOutput& out) {
    for (std::size_t at = 0; at < mono.size(); at += 500)
      out.play(mono.data() + at, std::min<std::size_t>(500, mono.size() - at), 1, 22222, 1.0f, 0.5f);
  });
  const double expected = rate * 0.2;
  const auto n = static_cast<double>(FramesAt(played, 0.5f, 0.25f));
  EXPECT_NEAR(n, expected, expected * 0.01) << "at " << rate << " Hz";
}

TEST_F(Speakers, ChangeOfRateAndChannelsMidRunKeepsBothParts) {
  const std::vector<std::uint8_t> mono(22222 / 10, 0xC0);  // 0.1 s, 22222 Hz mono
  std::vector<std::uint8_t> stereo;                          // 0.1 s, 11111 Hz stereo
  for (int i = 0; i < 1111; ++i) stereo.insert(stereo.end(), {0x40, 0xE0});
  const auto played = playAll([&](host::AudioOutput& out) {
    out.play(mono.data(), mono.size(), 1, 22222, 1.0f, 1.0f);
    out.play(stereo.data(), stereo.size(), 2, 11111, 1.0f, 1.0f);
  });
  const double expected = rate * 0.1;
  EXPECT_NEAR(static_cast<double>(FramesAt(played, 0.5f, 0.5f)), expected, expected * 0.02);
  EXPECT_NEAR(static_cast<double>(FramesAt(played, -0.5f, 0.75f)), expected, expected * 0.02);
}

}  // namespace
