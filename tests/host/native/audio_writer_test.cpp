#include "host/native/audio_writer.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using pc::kMillisecond;
using pc::kSecond;
using pc::Tick;

// The card as the emulated one hands its bytes over: runs of 2 ms at 22222 Hz stereo, each at the
// time of its last byte: the mixer's silence (far below the middle) from `start` for 100 ms,
// then a 1 kHz tone on it, until `until`.
void PlayCard(host::AudioWriter& w, Tick start, Tick until) {
  std::vector<std::uint8_t> run;
  const double rate = 22222;
  std::int64_t frame = 0;
  const auto last = static_cast<std::int64_t>((until - start) * rate / kSecond);
  while (frame < last) {
    run.clear();
    const std::int64_t n = std::min<std::int64_t>(44, last - frame);
    for (std::int64_t i = frame; i < frame + n; ++i) {
      const int tone =
          i < 2222 ? 0 : static_cast<int>(std::lround(16 * std::sin(2 * 3.14159265358979 * 1000 * (i - 2222) / rate)));
      run.insert(run.end(), {static_cast<std::uint8_t>(32 + tone), static_cast<std::uint8_t>(32 + tone)});
    }
    frame += n;
    w.sound(run.data(), run.size(), 2, 22222, {1.0f, 1.0f},
            start + static_cast<Tick>(std::llround((frame - 1) * 1e9 / rate)));
    w.idle(start + static_cast<Tick>(std::llround((frame - 1) * 1e9 / rate)));
  }
}

struct Read {
  int rate = 0, channels = 0, format = 0;
  std::vector<float> samples;
};
Read ReadSound(const fs::path& file) {
  Read r;
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return r;
  r.rate = info.samplerate;
  r.channels = info.channels;
  r.format = info.format;
  r.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  r.samples.resize(static_cast<std::size_t>(sf_readf_float(f, r.samples.data(), info.frames) * info.channels));
  sf_close(f);
  return r;
}

class AudioWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("audio_writer_" + std::to_string(::getpid()) + "_" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST(AudioWriterFormat, TheExtensionNamesTheFormat) {
  using F = host::AudioWriter::Format;
  struct Case {
    const char* name;
    std::optional<F> format;
  };
  const Case cases[] = {{"a.wav", F::wav},     {"a.WAV", F::wav}, {"-", F::wav}, {"/dev/fd/5", F::wav},
                        {"x/a.flac", F::flac}, {"a.ogg", F::ogg}, {"a.mp3", {}}, {"a", {}},
                        {"a.wav.part", {}},    {".wav", {}}};
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(host::AudioWriter::FormatFor(c.name, &why), c.format) << c.name;
    if (!c.format) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
}

TEST_F(AudioWriterTest, EachFormatHoldsWhatTheSpeakersPlayToTheExactEnd) {
  // Two seconds from 0.5 s on, a video's origin at 0: the file starts with the silence before the
  // card played, the music's start makes no thump, the tone plays at the speakers' level, and the
  // file ends at exactly 3 s of frames, faded out.
  struct Case {
    const char* name;
    int rate, format;
  };
  const Case cases[] = {{"a.wav", 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                        {"a.flac", 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                        {"a.ogg", 48000, SF_FORMAT_OGG | SF_FORMAT_VORBIS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    fs::create_directory(folder);
    host::AudioWriter w;
    std::string why;
    ASSERT_TRUE(w.open({folder / c.name, c.rate, 50}, 0, &why)) << why;
    EXPECT_FALSE(fs::exists(folder / c.name));  // only once it is complete
    PlayCard(w, 500 * kMillisecond, 2500 * kMillisecond);
    ASSERT_TRUE(w.finish(3 * kSecond, &why)) << why;
    EXPECT_EQ(w.frames(), 3 * c.rate);
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);  // nothing else left
    const Read r = ReadSound(folder / c.name);
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(r.rate, c.rate);
    ASSERT_EQ(r.channels, 2);
    ASSERT_EQ(static_cast<std::int64_t>(r.samples.size()), 6 * c.rate);
    // 16 steps of 128 at 50% volume: five times the line level.
    const double tone = 16.0 / 128 * host::SpeakerFilter::GainForVolume(50);
    const bool lossy = c.format == (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    double before = 0, onset = 0, peak = 0, sum = 0;
    for (std::size_t i = 0; i < r.samples.size(); i += 2) {
      const double v = r.samples[i];
      sum += v;
      const std::size_t frame = i / 2;
      if (frame < static_cast<std::size_t>(c.rate) * 59 / 100)
        before = std::max(before, std::fabs(v));  // the tone starts at 0.6 s
      else if (frame < static_cast<std::size_t>(c.rate) * 7 / 10)
        onset = std::max(onset, std::fabs(v));
      else
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LT(before, lossy ? 0.01 : 1e-3);  // no thump where the card starts at its silence
    // The speakers' low end answers the tone's sudden start with a few percent that settle within
    // a tenth of a second.
    EXPECT_NEAR(onset, tone, tone * 0.1);
    EXPECT_NEAR(peak, tone, tone * (lossy ? 0.1 : 0.03));
    EXPECT_LT(std::fabs(sum / static_cast<double>(r.samples.size() / 2)), 1e-3);
    EXPECT_LT(std::fabs(r.samples[r.samples.size() - 2]), lossy ? 0.01 : 1e-3);
  }
}

TEST_F(AudioWriterTest, AnUnfinishedFileLeavesTheTargetAsItWas) {
  const fs::path target = dir / "kept.wav";
  std::ofstream(target) << "the user's own";
  {
    host::AudioWriter w;
    std::string why;
    ASSERT_TRUE(w.open({target}, 0, &why)) << why;
    PlayCard(w, 0, 500 * kMillisecond);
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(AudioWriterTest, WhatIsNotAFileOfItsOwnIsNeverReplaced) {
  // A link (to a file or to nothing), a folder, and a file that appears while recording when told
  // not to replace: each stays exactly as it was, and nothing is left beside it.
  struct Case {
    const char* name;
    bool opens;
  };
  const fs::path mine = dir / "mine.wav";
  std::ofstream(mine) << "the user's own";
  fs::create_symlink(mine, dir / "link.wav");
  fs::create_symlink(dir / "nowhere.wav", dir / "dangling.wav");
  fs::create_directory(dir / "folder.wav");
  for (const Case& c : {Case{"link.wav", false}, Case{"dangling.wav", false}, Case{"folder.wav", false}}) {
    host::AudioWriter w;
    std::string why;
    EXPECT_EQ(w.open({dir / c.name}, 0, &why), c.opens) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.wav"));
  EXPECT_FALSE(fs::exists(dir / "nowhere.wav"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.wav"));
  {
    host::AudioWriter w;
    std::string why;
    host::AudioWriter::Settings s{dir / "late.wav"};
    s.replace = false;
    ASSERT_TRUE(w.open(s, 0, &why)) << why;
    PlayCard(w, 0, 200 * kMillisecond);
    std::ofstream(dir / "late.wav") << "made meanwhile";
    EXPECT_FALSE(w.finish(200 * kMillisecond, &why));
    // The recording is not lost either: it stays under its temporary name, which the reason gives.
    EXPECT_NE(why.find(".late.wav."), std::string::npos) << why;
  }
  std::ifstream late(dir / "late.wav"), kept(mine);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(late), {}), "made meanwhile");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 6);
}

TEST_F(AudioWriterTest, AFifoTakesTheStreamAndStays) {
  const fs::path fifo = dir / "listen.flac";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::uint8_t> got;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), {});
  });
  {
    host::AudioWriter w;
    std::string why;
    EXPECT_TRUE(w.open({fifo, 48000}, 0, &why)) << why;
    PlayCard(w, 0, 500 * kMillisecond);
    EXPECT_TRUE(w.finish(500 * kMillisecond, &why)) << why;
  }
  reader.join();
  ASSERT_GT(got.size(), 4u);
  EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "fLaC");
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(AudioWriterTest, AStreamGetsAWavAsItComes) {
  // Through a pipe: a header that says "to the end", then the frames, nothing sought back.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::vector<std::uint8_t> got;
  std::thread reader([&] {
    std::uint8_t buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
  });
  {
    host::AudioWriter w;
    std::string why;
    const bool opened = w.open({"/dev/fd/" + std::to_string(fds[1]), 32000}, 0, &why);
    ::close(fds[1]);
    EXPECT_TRUE(opened) << why;
    if (opened) {
      PlayCard(w, 0, 1 * kSecond);
      EXPECT_TRUE(w.finish(1 * kSecond, &why)) << why;
    }
  }
  reader.join();
  ::close(fds[0]);
  ASSERT_EQ(got.size(), 44u + 32000 * 4);
  EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(got.begin() + 8, got.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(got[24] | got[25] << 8 | got[26] << 16, 32000);
  EXPECT_EQ(got[34], 16);
  for (int i = 40; i < 44; ++i) EXPECT_EQ(got[i], 0xFF);
}

}  // namespace
