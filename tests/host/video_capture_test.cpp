// Video capture through ffmpeg: pictures at the emulated refresh, sound on the emulated clock.
// These need ffmpeg and ffprobe, and skip when they are not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/run/headless_runner.hpp"
#include "host/run/session.hpp"
#include "host/window/picture_scaler.hpp"
#include "platform/dos.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "tests/host/capture_helpers.hpp"
#include "tests/support/programs.hpp"

namespace {

using namespace capture_test;
using pc::kMillisecond;
using pc::kSecond;
using pc::Tick;

// Frames whose start lies before `end`: the video's picture count for a run that ends then.
std::int64_t FramesBefore(Tick end) {
  std::int64_t n = 0;
  while (pc::Vga::retraceStart(n) - pc::Vga::retraceStart(0) < end) ++n;  // frame n starts 412 lines before its retrace
  return n;
}

std::string Seconds(Tick t) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(t / kSecond),
                static_cast<long long>(t % kSecond));
  return text;
}

Picture ScaledTo(const Picture& p, int w, int h) {
  Picture out;
  out.width = w;
  out.height = h;
  out.pixels.resize(static_cast<std::size_t>(w) * h);
  host::PictureScaler().scale(p.pixels.data(), p.width, p.height, out.pixels.data(), w, h, w);
  return out;
}

class Video : public ScratchDir {
 protected:
  void SetUp() override {
    if (!Installed("ffmpeg") || !Installed("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    ScratchDir::SetUp();
  }

  int run(const std::function<void()>& program) {
    machine = std::make_unique<pc::Machine>();
    return host::RunHeadless(*machine, options, program, out, notes);
  }

  host::HostOptions options;
  std::unique_ptr<pc::Machine> machine;
  std::ostringstream out, notes;
};

// Mode 13h, a grey ramp, then one flat colour per refresh (a full-screen fill takes one refresh of
// bus time); from 0.5 s the card plays one second of a 505 Hz square wave.
Tick g_soundStart = 0;
void Flashes() {
  pc::Registers r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  pc::outb(0x3C8, 0);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) pc::outb(0x3C9, static_cast<std::uint8_t>(i / 4));
  std::uint8_t* buffer = pc::Machine::current()->memory() + 0x20000;
  for (int i = 0; i < 22222; ++i) buffer[i] = (i / 22) % 2 ? 0xA0 : 0x60;
  bool playing = false;
  for (int n = 0;; ++n) {
    pc::Fill(pc::kGraphicsMemory, 64000, static_cast<std::uint8_t>(16 + (n * 37) % 224));
    if (!playing && pc::Machine::current()->now() >= 500 * kMillisecond) {
      PlayBlock(22222, {0x40, 211, 0x14, 0xCD, 0x56});  // 22222 Hz, single-cycle, 22222 bytes
      g_soundStart = pc::Machine::current()->now();
      playing = true;
    }
  }
}

TEST_F(Video, PicturesAtTheRefreshAndSoundOnTheEmulatedClock) {
  options.videoFile = (dir / "v.mp4").string();
  options.videoSize = {640, 480};
  options.until = 2 * kSecond;
  const int frames[] = {40, 41, 100};
  for (int f : frames)
    options.screenshots.push_back({pc::Vga::retraceStart(f), (dir / (std::to_string(f) + ".png")).string()});
  ASSERT_EQ(run(Flashes), 0) << notes.str();
  const fs::path video = dir / "v.mp4";
  ASSERT_TRUE(fs::exists(video)) << notes.str();
  // The video's parts and its temporary file had no names, or none left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1 + std::ssize(frames));

  // One picture per emulated frame begun before the end, at the VGA's own rate.
  EXPECT_EQ(Probe(video, "v:0", "nb_frames"), std::to_string(FramesBefore(2 * kSecond)));
  EXPECT_EQ(Probe(video, "v:0", "r_frame_rate"), "125875/1796");
  EXPECT_EQ(Probe(video, "v:0", "width") + "x" + Probe(video, "v:0", "height"), "640x480");
  EXPECT_NEAR(std::stod(Probe(video, "a:0", "duration")), 2.0, 0.001);
  EXPECT_EQ(Probe(video, "a:0", "sample_rate"), "48000");

  // The picture of frame n is the screen shown from its retrace on.
  for (int f : frames) {
    const Picture shot = ReadPng(dir / (std::to_string(f) + ".png"));
    const Picture got = DecodeFrame(video, f, 640, 480);
    EXPECT_GT(Psnr(ScaledTo(shot, 640, 480), got), 35.0) << "frame " << f;
  }

  // The sound begins where the card began, to the millisecond, and is all there (the decoder
  // gives whole AAC frames of 1024).
  const std::vector<float> left = DecodeLeft(video);
  EXPECT_GE(left.size(), 96000u);
  EXPECT_LT(left.size(), 96000u + 1024u);
  std::size_t onset = 0;
  while (onset < left.size() && std::fabs(left[onset]) < 0.05f) ++onset;
  EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(g_soundStart) * 48000 / kSecond, 48.0);
  std::size_t end = left.size();
  while (end > onset && std::fabs(left[end - 1]) < 0.05f) --end;
  EXPECT_NEAR(static_cast<double>(end - onset) / 48000, 1.0, 0.01);
}

TEST_F(Video, AProgramThatEndsLeavesItsLastScreenThreeSecondsMore) {
  // Matroska with lossless sound: the decoded sound is exactly as long as the run.
  options.videoFile = (dir / "end.mkv").string();
  options.videoSize = {320, 240};
  Tick ended = 0;
  ASSERT_EQ(run([&] {
              pc::Delay(400);
              ended = pc::Machine::current()->now();
              pc::Halt(0);
            }),
            0);
  const fs::path video = dir / "end.mkv";
  ASSERT_TRUE(fs::exists(video)) << notes.str();
  const std::string frames =
      Output({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
              "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", video.string()});
  EXPECT_EQ(std::stoll(frames), FramesBefore(ended + host::Captures::kVideoTail));
  const auto samples = static_cast<std::int64_t>(DecodeLeft(video).size());
  EXPECT_EQ(samples, ((ended + host::Captures::kVideoTail) * 48000 + kSecond - 1) / kSecond);
}

TEST_F(Video, WithoutFfmpegNothingStartsAndTheNoteSaysWhy) {
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", dir.c_str(), 1);
  options.videoFile = (dir / "v.mp4").string();
  bool started = false;
  const int code = run([&] { started = true; });
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(started);
  EXPECT_NE(notes.str().find("needs the ffmpeg program"), std::string::npos) << notes.str();
  EXPECT_FALSE(fs::exists(dir / "v.mp4"));
}

TEST_F(Video, TheIntroRecordedHeadlessIsTheScreenItShowed) {
  SKIP_UNLESS_BUILT(testing_pc::MirkalonProgram());
  // Ten seconds of the intro: text start-up, title, and the first frames of the scene (the
  // background has faded in by frame 612).
  const int frames[] = {50, 300, 612, 613, 614, 650};
  std::vector<std::string> args = {testing_pc::MirkalonProgram(),
                                   "--headless",
                                   "--dos-dir=" + testing_pc::AssetsDir().string(),
                                   "--until=10",
                                   "--video-size=640x480",
                                   "--video=" + (dir / "intro.mp4").string()};
  for (int f : frames)
    args.push_back("--screenshot=" + Seconds(pc::Vga::retraceStart(f)) + ":" +
                   (dir / (std::to_string(f) + ".png")).string());
  const testing_pc::ProgramEnd run = testing_pc::RunProgram({.args = args});
  ASSERT_TRUE(run.exited(0)) << run;
  const fs::path video = dir / "intro.mp4";
  EXPECT_EQ(Probe(video, "v:0", "nb_frames"), "701");
  EXPECT_NEAR(std::stod(Probe(video, "a:0", "duration")), 10.0, 0.001);
  for (std::size_t i = 0; i < std::size(frames); ++i) {
    const int f = frames[i];
    const Picture got = DecodeFrame(video, f, 640, 480);
    const double own = Psnr(ScaledTo(ReadPng(dir / (std::to_string(f) + ".png")), 640, 480), got);
    EXPECT_GT(own, 30.0) << "frame " << f;
    // In the scene every frame moves: the picture is its own frame's, not a neighbour's.
    if (i >= 2 && i + 1 < std::size(frames) && frames[i + 1] == f + 1) {
      const double next = Psnr(ScaledTo(ReadPng(dir / (std::to_string(f + 1) + ".png")), 640, 480), got);
      EXPECT_GT(own, next + 1.0) << "frame " << f;
    }
  }
}

}  // namespace

namespace {

class VideoFiles : public capture_test::ScratchDir {};

TEST_F(VideoFiles, OnlyContainersThatAreMadeAreTakenAndEachRefusalIsOneLine) {
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {{"show.mp4", true}, {"show.MKV", true},  {"show.mov", true},  {"show.webm", true},
                        {"show.m4v", true}, {"show.avi", false}, {"show.gif", false}, {"show", false}};
  const bool ffmpeg = host::VideoEncoder::FindFfmpeg().has_value();
  for (const auto& c : cases) {
    const auto why = host::VideoEncoder::WhyNot(dir / c.name);
    EXPECT_EQ(!why.has_value(), c.taken && ffmpeg) << c.name << ": " << why.value_or("");
    if (why) EXPECT_EQ(why->find('\n'), std::string::npos) << *why;
  }
  EXPECT_TRUE(host::VideoEncoder::WhyNot(dir / "no" / "such" / "show.mp4").has_value());
}

TEST_F(VideoFiles, AnFfmpegThatFailsLeavesTheTargetAsItWasAndNoPartBehind) {
  // An ffmpeg that takes its input and fails, as one without the encoder would.
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\ncat >/dev/null\nexit 1\n";
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", bin.c_str(), 1);
  const fs::path video = dir / "show.mp4";
  std::ofstream(video) << "the user's video";
  std::string why;
  bool ok = true;
  {
    host::VideoEncoder encoder;
    host::VideoFormat format;
    format.width = 320;
    format.height = 240;
    format.fpsNum = 70;
    const bool opened = encoder.open(video, format, &why);
    EXPECT_TRUE(opened) << why;
    const std::vector<std::uint32_t> screen(320 * 200, 0x123456);
    const std::vector<float> sound(2 * 480, 0.25f);
    for (int i = 0; i < 10; ++i) {
      encoder.picture(screen.data(), 320, 200);
      encoder.sound(sound.data(), 480);
    }
    ok = encoder.close(&why);
  }
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(ok);
  EXPECT_NE(why.find("nothing of"), std::string::npos) << why;
  std::ifstream in(video);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "the user's video");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bin", "show.mp4"}));
}

}  // namespace
