// What the capture tests share: a scratch folder, the card driven by hand, and what ffmpeg and
// ffprobe make of a video.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ports.hpp"
#include "tests/support/png_reader.hpp"
#include "tests/support/run_program.hpp"

namespace capture_test {

namespace fs = std::filesystem;

// Pictures as the tests' PNG reader gives them: 0x00RRGGBB pixels, row by row.
using Picture = testing_pc::PngPicture;
using testing_pc::ReadPng;

// A scratch folder of the test's own.
class ScratchDir : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("capture_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// Whether a program is on the PATH.
inline bool Installed(const std::string& program) { return !testing_pc::FindOnPath(program).empty(); }

// Runs a program and returns what it wrote on standard output; a failure names it.
inline std::string Output(std::vector<std::string> args) {
  const testing_pc::ProgramEnd end = testing_pc::RunProgram({.args = args});
  if (!end.exited(0)) ADD_FAILURE() << args[0] << ": " << end;
  return end.out;
}

// One value of a stream, as ffprobe reports it ("nb_frames", "duration", "sample_rate"...).
inline std::string Probe(const fs::path& file, const std::string& stream, const std::string& entry) {
  std::string v = Output({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=" + entry,
                          "-of", "default=noprint_wrappers=1:nokey=1", file.string()});
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

// Video frame `n` as rgb24 pixels, decoded by ffmpeg.
inline Picture DecodeFrame(const fs::path& file, int n, int width, int height) {
  const std::string raw =
      Output({"ffmpeg", "-v", "error", "-i", file.string(), "-vf", "select=eq(n\\," + std::to_string(n) + ")", "-vsync",
              "0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  Picture p;
  p.width = width;
  p.height = height;
  if (raw.size() != static_cast<std::size_t>(width) * height * 3) {
    ADD_FAILURE() << "frame " << n << " of " << file << ": " << raw.size() << " bytes";
    return p;
  }
  for (std::size_t i = 0; i < raw.size(); i += 3)
    p.pixels.push_back((std::uint32_t{static_cast<std::uint8_t>(raw[i])} << 16) |
                       (std::uint32_t{static_cast<std::uint8_t>(raw[i + 1])} << 8) |
                       static_cast<std::uint8_t>(raw[i + 2]));
  return p;
}

// The sound track as mono floats (the left side), decoded by ffmpeg at its own rate.
inline std::vector<float> DecodeLeft(const fs::path& file) {
  const std::string raw =
      Output({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "f32le", "-ac", "2", "pipe:1"});
  std::vector<float> left;
  for (std::size_t i = 0; i + 8 <= raw.size(); i += 8) {
    float v;
    std::memcpy(&v, raw.data() + i, 4);
    left.push_back(v);
  }
  return left;
}

// Peak signal-to-noise ratio of b against a, in dB over all three colours.
inline double Psnr(const Picture& a, const Picture& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (int s = 0; s < 24; s += 8) {
      const double d = static_cast<double>((a.pixels[i] >> s) & 0xFF) - static_cast<double>((b.pixels[i] >> s) & 0xFF);
      sum += d * d;
    }
  const double mse = sum / (3.0 * static_cast<double>(a.pixels.size()));
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The card driven the plain way: DMA channel 1 from physical 0x20000, then a DSP command.
inline void DspWrite(std::uint8_t value) {
  for (int polls = 0; pc::inb(0x22C) & 0x80; ++polls)
    if (polls > 100000) return;
  pc::outb(0x22C, value);
}

inline void PlayBlock(std::uint32_t bytes, std::initializer_list<std::uint8_t> command) {
  pc::outb(0x0A, 4 + 1);  // mask channel 1
  pc::outb(0x0C, 0);
  pc::outb(0x0B, 0x48 + 1);  // single transfer, read from memory
  pc::outb(0x02, 0x00);
  pc::outb(0x02, 0x00);
  pc::outb(0x03, (bytes - 1) & 0xFF);
  pc::outb(0x03, ((bytes - 1) >> 8) & 0xFF);
  pc::outb(0x83, 0x02);
  pc::outb(0x0A, 1);
  for (std::uint8_t b : command) DspWrite(b);
}

}  // namespace capture_test
