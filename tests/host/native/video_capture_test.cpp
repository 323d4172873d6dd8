// Video capture through ffmpeg: pictures at the emulated refresh, sound on the emulated clock.
// These need ffmpeg and ffprobe, and skip when they are not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/native/video_encoder.hpp"
#include "host/native/video_frame.hpp"
#include "host/front/headless.hpp"
#include "host/kit/run/session.hpp"
#include "host/kit/picture/display_geometry.hpp"
#include "host/kit/picture/picture_scaler.hpp"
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
    if (why) {
      EXPECT_EQ(why->find('\n'), std::string::npos) << *why;
    }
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

namespace {

// A frame of the video made back into 0x00RRGGBB pixels (BT.709, limited range, each chroma
// sample for its 2x2 pixels), as a player shows it.
capture_test::Picture FrameToRgb(const std::uint8_t* frame, int w, int h) {
  capture_test::Picture p;
  p.width = w;
  p.height = h;
  const std::uint8_t* u = frame + static_cast<std::size_t>(w) * h;
  const std::uint8_t* v = u + static_cast<std::size_t>(w / 2) * (h / 2);
  auto level = [](double x) { return static_cast<std::uint32_t>(std::clamp(std::lround(x), 0L, 255L)); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double luma = (frame[y * w + x] - 16) * 255.0 / 219;
      const std::size_t c = static_cast<std::size_t>(y / 2) * (w / 2) + x / 2;
      const double cb = (u[c] - 128) * 255.0 / 224, cr = (v[c] - 128) * 255.0 / 224;
      const double r = luma + 1.5748 * cr, b = luma + 1.8556 * cb, g = (luma - 0.2126 * r - 0.0722 * b) / 0.7152;
      p.pixels.push_back(level(r) << 16 | level(g) << 8 | level(b));
    }
  return p;
}

// The window's picture as the frame it should make: BT.709 levels, each chroma sample the mean
// of its 2x2 pixels'.
std::vector<std::uint8_t> RgbTo420(const capture_test::Picture& p) {
  const int w = p.width, h = p.height;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 3 / 2);
  std::vector<double> cb(frame.size() / 6, 0.0), cr(cb.size(), 0.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = p.pixels[static_cast<std::size_t>(y) * w + x];
      const double r = (c >> 16 & 0xFF) / 255.0, g = (c >> 8 & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
      const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      frame[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::lround(16 + 219 * luma));
      const std::size_t i = static_cast<std::size_t>(y / 2) * (w / 2) + x / 2;
      cb[i] += (b - luma) / 1.8556 / 4;
      cr[i] += (r - luma) / 1.5748 / 4;
    }
  for (std::size_t i = 0; i < cb.size(); ++i) {
    frame[static_cast<std::size_t>(w) * h + i] = static_cast<std::uint8_t>(std::lround(128 + 224 * cb[i]));
    frame[static_cast<std::size_t>(w) * h + cb.size() + i] = static_cast<std::uint8_t>(std::lround(128 + 224 * cr[i]));
  }
  return frame;
}

// A screen of 16 colours in blocks of a few pixels, as mode 13h and text draw it.
std::vector<std::uint32_t> Screen(int w, int h, int seed) {
  static const std::uint32_t kColours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                             0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                             0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  std::vector<std::uint32_t> s(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s[static_cast<std::size_t>(y) * w + x] = kColours[(x / 3 * 7 + y / 4 * 3 + seed) % 16];
  return s;
}

TEST(VideoFrame, TheScreenIsEnlargedAsTheWindowDoesAndBlackAroundIt) {
  struct Case {
    int sw, sh, w, h;
  };
  const Case cases[] = {{320, 200, 1280, 960}, {720, 400, 1280, 960}, {320, 200, 640, 480}, {320, 200, 1920, 1080}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " in " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    const std::vector<std::uint32_t> screen = Screen(c.sw, c.sh, 0);
    host::VideoFrameMaker maker(c.w, c.h);
    ASSERT_EQ(maker.bytes(), static_cast<std::size_t>(c.w) * c.h * 3 / 2);
    const capture_test::Picture got = FrameToRgb(maker.make(screen.data(), c.sw, c.sh), c.w, c.h);
    capture_test::Picture want;
    want.width = c.w;
    want.height = c.h;
    want.pixels.assign(static_cast<std::size_t>(c.w) * c.h, 0);
    const host::Rect r = host::Fit4x3(c.w, c.h);
    host::PictureScaler().scale(screen.data(), c.sw, c.sh, want.pixels.data() + r.y * c.w + r.x, r.w, r.h, c.w);
    EXPECT_GT(capture_test::Psnr(FrameToRgb(RgbTo420(want).data(), c.w, c.h), got), 35.0);
    // Where the picture is not, black.
    if (r.x > 0) {
      EXPECT_EQ(got.pixels[0], 0u);
      EXPECT_EQ(got.pixels[static_cast<std::size_t>(c.w) * c.h - 1], 0u);
    }
  }
}

TEST(VideoFrame, FlatColoursHaveTheirBt709Levels) {
  struct Case {
    std::uint32_t rgb;
    int y, u, v;
  };
  const Case cases[] = {{0x000000, 16, 128, 128},
                        {0xFFFFFF, 235, 128, 128},
                        {0xFF0000, 63, 102, 240},
                        {0x00FF00, 173, 42, 26},
                        {0x0000FF, 32, 240, 118}};
  for (const Case& c : cases) {
    const std::vector<std::uint32_t> screen(320 * 200, c.rgb);
    host::VideoFrameMaker maker(640, 480);
    const std::uint8_t* frame = maker.make(screen.data(), 320, 200);
    const std::size_t luma = 640 * 480, middle = 120 * 320 + 160;
    EXPECT_EQ(frame[240 * 640 + 320], c.y) << std::hex << c.rgb;
    EXPECT_EQ(frame[luma + middle], c.u) << std::hex << c.rgb;
    EXPECT_EQ(frame[luma + luma / 4 + middle], c.v) << std::hex << c.rgb;
  }
}

TEST(VideoFrame, AFrameMadeFromTheChangesIsTheSameAsOneMadeAfresh) {
  // Rows changed, a screen the same as the last, and a change of size and back.
  host::VideoFrameMaker kept(1280, 960);
  std::vector<std::uint32_t> screen = Screen(320, 200, 1);
  kept.make(screen.data(), 320, 200);
  for (int y : {0, 57, 58, 199}) std::fill_n(screen.begin() + y * 320, 320, 0xFF55FFu);
  const std::vector<std::uint32_t> text = Screen(720, 400, 5);
  const std::vector<std::vector<std::uint32_t>> steps = {screen, screen, text, screen};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int w = steps[i].size() == 320 * 200 ? 320 : 720, h = w == 320 ? 200 : 400;
    const std::uint8_t* made = kept.make(steps[i].data(), w, h);
    host::VideoFrameMaker fresh(1280, 960);
    const std::uint8_t* want = fresh.make(steps[i].data(), w, h);
    EXPECT_EQ(std::memcmp(made, want, kept.bytes()), 0) << "step " << i;
  }
}

}  // namespace
