// The window on a real X server of its own (Xvfb, started by the tests on a free display) with
// SDL's dummy sound: what the server shows, keys sent to the window as X events, closing it as a
// window manager would. Skipped when Xvfb is not installed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None  // X names that SDL and gtest use otherwise
#undef Status
#undef Bool

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "host/kit/run/session.hpp"
#include "host/kit/picture/display_geometry.hpp"
#include "host/front/window.hpp"
#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/interrupts.hpp"
#include "platform/memory.hpp"
#include "tests/host/capture_helpers.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace {

using namespace capture_test;
using pc::kMillisecond;

std::unique_ptr<testing_pc::ChildProgram> g_xvfb;
std::string g_display;

// Starts Xvfb on a display it picks itself and prints; "" when it cannot.
std::string StartXvfb() {
  g_xvfb = std::make_unique<testing_pc::ChildProgram>(
      testing_pc::ProgramRun{.args = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                             .timeout = std::chrono::hours(1)});
  if (!g_xvfb->waitForOutput("\n", std::chrono::seconds(20))) return {};
  const std::string number = g_xvfb->output();
  return ":" + number.substr(0, number.find('\n'));
}

class Window : public ScratchDir {
 protected:
  static void SetUpTestSuite() {
    if (!Installed("Xvfb")) return;
    g_display = StartXvfb();
    if (g_display.empty()) return;
    setenv("DISPLAY", g_display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) g_display.clear();
  }
  static void TearDownTestSuite() {
    if (!g_display.empty()) SDL_Quit();
    if (g_xvfb) {
      g_xvfb->signal(SIGTERM);
      g_xvfb->wait();
      g_xvfb.reset();
    }
  }

  void SetUp() override {
    if (g_display.empty()) GTEST_SKIP() << "no Xvfb to show a window on";
    ScratchDir::SetUp();
    options.exitOnEnd = true;
    options.captureDir = (dir / "capture").string();
  }

  int run(const std::function<void()>& program) {
    machine = std::make_unique<pc::Machine>();
    return host::RunRealtime(*machine, options, program, out, notes);
  }

  host::HostOptions options;
  std::unique_ptr<pc::Machine> machine;
  std::ostringstream out, notes;
};

// The test's own connection to the server, used from the program's thread only.
class XServer {
 public:
  XServer() : display_(XOpenDisplay(g_display.c_str())) {}
  ~XServer() {
    if (display_) XCloseDisplay(display_);
  }
  // The program's window, found by its title.
  ::Window window() {
    ::Window root = DefaultRootWindow(display_), parent, *children = nullptr;
    unsigned int n = 0;
    ::Window found = 0;
    XQueryTree(display_, root, &root, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (std::string(name) == "MIRKALON") found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }
  std::pair<int, int> size(::Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    return {a.width, a.height};
  }
  // What the server shows of the window.
  Picture grab(::Window w) {
    const auto [width, height] = size(w);
    Picture p;
    XImage* image =
        XGetImage(display_, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) p.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return p;
  }
  void resize(::Window w, int width, int height) {
    XResizeWindow(display_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
  }
  // A key pressed and released as the server would send it, with Control or Mod1 (Alt) held:
  // the modifier's own key goes down first and up last, as a keyboard sends them.
  void key(::Window w, KeySym sym, unsigned int state = 0) {
    const KeySym modifier = state & ControlMask ? XK_Control_L : state & Mod1Mask ? XK_Alt_L : 0;
    if (modifier) send(w, modifier, KeyPress, 0);
    send(w, sym, KeyPress, state);
    send(w, sym, KeyRelease, state);
    if (modifier) send(w, modifier, KeyRelease, state);
    XSync(display_, False);
  }
  void send(::Window w, KeySym sym, int type, unsigned int state) {
    XKeyEvent e{};
    e.display = display_;
    e.window = w;
    e.root = DefaultRootWindow(display_);
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(display_, sym);
    e.state = state;
    e.type = type;
    e.time = time_ += 20;  // apart, or a release and a press of one key read as its repeat
    XSendEvent(display_, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  }
  // What a window manager sends when the close box is clicked.
  void close(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XSync(display_, False);
  }

 private:
  ::Display* display_;
  Time time_ = 1000;
};

// Mode 13h with four coloured quarters.
constexpr std::uint32_t kQuarter[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
std::uint8_t QuarterOf(int x, int y) { return static_cast<std::uint8_t>(1 + (x >= 160) + 2 * (y >= 100)); }
void DrawQuarters() {
  pc::Registers r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  const std::uint8_t dac[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}};
  pc::outb(0x3C8, 1);
  for (const auto& c : dac)
    for (std::uint8_t v : c) pc::outb(0x3C9, v);
  std::uint8_t* screen = pc::HostPtr(pc::kGraphicsMemory);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) screen[y * 320 + x] = QuarterOf(x, y);
}

// The quarters' colours where they fall in `rect` of the grabbed window, and black outside.
void ExpectQuartersIn(const Picture& p, host::Rect rect) {
  ASSERT_FALSE(p.pixels.empty());
  auto at = [&](int x, int y) { return p.pixels[static_cast<std::size_t>(y) * p.width + x]; };
  for (int q = 0; q < 4; ++q) {
    const int x = rect.x + rect.w / 4 + (q % 2) * rect.w / 2, y = rect.y + rect.h / 4 + (q / 2) * rect.h / 2;
    EXPECT_EQ(at(x, y), kQuarter[q]) << "quarter " << q << " at " << x << "," << y;
  }
  // The picture's corners are its own, and just outside it is black.
  EXPECT_EQ(at(rect.x, rect.y), kQuarter[0]);
  EXPECT_EQ(at(rect.x + rect.w - 1, rect.y + rect.h - 1), kQuarter[3]);
  if (rect.x > 0) {
    EXPECT_EQ(at(rect.x - 1, rect.y + rect.h / 2), 0u);
    EXPECT_EQ(at(rect.x + rect.w, rect.y + rect.h / 2), 0u);
  }
  if (rect.y > 0) {
    EXPECT_EQ(at(rect.x + rect.w / 2, rect.y - 1), 0u);
    EXPECT_EQ(at(rect.x + rect.w / 2, rect.y + rect.h), 0u);
  }
}

std::uint16_t TakeKey() {
  pc::Registers r;
  r.ax = 0x0000;
  pc::Intr(0x16, r);
  return r.ax;
}

TEST_F(Window, OpensAt4x3AndKeepsItWithBlackBordersWhenResized) {
  host::Rect first, resized;
  std::pair<int, int> size;
  Picture before, after;
  ASSERT_EQ(run([&] {
              XServer x;
              DrawQuarters();
              pc::Delay(300);
              const ::Window w = x.window();
              ASSERT_NE(w, 0u);
              size = x.size(w);
              before = x.grab(w);
              x.resize(w, 1000, 600);
              pc::Delay(300);
              after = x.grab(w);
            }),
            0)
      << notes.str();
  // 960x720 is the largest of the 4:3 sizes within four fifths of a 1280x1024 screen.
  EXPECT_EQ(size, std::make_pair(960, 720));
  ExpectQuartersIn(before, {0, 0, 960, 720});
  ASSERT_EQ(after.width, 1000);
  ExpectQuartersIn(after, host::Fit4x3(1000, 600));  // 800x600 in the middle
}

TEST_F(Window, IntegerScalingTakesWholeStepsAndSaysHowItBendsTheAspect) {
  options.scale = host::ScaleMode::integer;
  options.window = host::Size{1280, 960};
  Picture shown;
  ASSERT_EQ(run([&] {
              XServer x;
              DrawQuarters();
              pc::Delay(300);
              shown = x.grab(x.window());
            }),
            0);
  ExpectQuartersIn(shown, {160, 80, 960, 800});  // 3x4 steps
  EXPECT_NE(notes.str().find("3x4 is 960x800, shaped 1.20:1"), std::string::npos) << notes.str();
}

TEST_F(Window, AKeyReachesTheProgramAndTheWindowsOwnKeysDoNot) {
  std::vector<std::uint16_t> keys;
  bool stillWaiting = true;
  ASSERT_EQ(run([&] {
              XServer x;
              DrawQuarters();
              pc::Delay(200);
              const ::Window w = x.window();
              x.key(w, XK_F11);              // full screen
              x.key(w, XK_F5, ControlMask);  // screenshot
              x.key(w, XK_F5, Mod1Mask);     // large screenshot
              x.key(w, XK_F11);              // back to the window
              x.key(w, XK_a);
              keys.push_back(TakeKey());
              pc::Delay(200);
              stillWaiting = pc::KeyPressed();
            }),
            0)
      << notes.str();
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x1E61}));
  EXPECT_FALSE(stillWaiting);
  EXPECT_TRUE(fs::exists(dir / "capture" / "mirkalon_001.png"));
  EXPECT_TRUE(fs::exists(dir / "capture" / "mirkalon_001_1600x1200.png"));
}

TEST_F(Window, ClosingTheWindowEndsTheProgramThroughItsExitPath) {
  static bool exitChainRan;
  exitChainRan = false;
  std::uint16_t key = 0;
  options.exitOnEnd = false;  // closing is the end: the last screen is not held
  const auto start = std::chrono::steady_clock::now();
  const int code = run([&] {
    pc::SetExitProc([] { exitChainRan = true; });
    XServer x;
    DrawQuarters();
    pc::Delay(200);
    x.close(x.window());
    key = TakeKey();
    pc::WriteLn("adios");
    pc::Halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(exitChainRan);
  EXPECT_EQ(key, (host::kEscape.scanCode << 8) | host::kEscape.ascii);
  EXPECT_EQ(out.str(), "adios\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(Window, ScreenshotKeysWriteTheScreenAndRecordingKeysMakeCompleteFiles) {
  const bool video = Installed("ffmpeg") && Installed("ffprobe");
  ASSERT_EQ(run([&] {
              XServer x;
              DrawQuarters();
              pc::Delay(200);
              const ::Window w = x.window();
              x.key(w, XK_F5, ControlMask);
              x.key(w, XK_F5, Mod1Mask);
              x.key(w, XK_F6, ControlMask);  // what you hear on...
              x.key(w, XK_F6, Mod1Mask);     // the card's bytes on...
              if (video) x.key(w, XK_F7, ControlMask);
              pc::Delay(500);
              x.key(w, XK_F6, ControlMask);  // ... and off
              x.key(w, XK_F6, Mod1Mask);
              if (video) x.key(w, XK_F7, ControlMask);
              pc::Delay(100);
            }),
            0)
      << notes.str();
  const fs::path capture = dir / "capture";
  const Picture raw = ReadPng(capture / "mirkalon_001.png");
  ASSERT_EQ(raw.width, 320);
  ASSERT_EQ(raw.height, 200);
  int wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int xx = 0; xx < 320; ++xx)
      wrong += raw.pixels[static_cast<std::size_t>(y) * 320 + xx] != kQuarter[QuarterOf(xx, y) - 1];
  EXPECT_EQ(wrong, 0);
  const Picture large = ReadPng(capture / "mirkalon_001_1600x1200.png");
  ASSERT_EQ(large.width, 1600);
  for (int y = 0; y < 1200; y += 7)
    for (int xx = 0; xx < 1600; xx += 7)
      wrong += large.pixels[static_cast<std::size_t>(y) * 1600 + xx] != raw.pixels[(y / 6) * 320 + xx / 5];
  EXPECT_EQ(wrong, 0);
  // Each capture announced with its file on standard output.
  for (const char* name : {"mirkalon_001.png", "mirkalon_001_1600x1200.png", "mirkalon_001.wav", "mirkalon_001_card.wav"})
    EXPECT_NE(out.str().find((capture / name).string()), std::string::npos) << out.str();
  // Ctrl+F6: what you hear, 16-bit at 48 kHz, for the half second it was on; Alt+F6: the card's
  // own bytes (it played none here, so only the header).
  SF_INFO info{};
  SNDFILE* heard = sf_open((capture / "mirkalon_001.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(heard, nullptr) << sf_strerror(nullptr);
  sf_close(heard);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_NEAR(static_cast<double>(info.frames) / 48000, 0.5, 0.1);
  const auto wav = std::vector<char>(
      std::istreambuf_iterator<char>(std::ifstream(capture / "mirkalon_001_card.wav", std::ios::binary).rdbuf()), {});
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  if (video) {
    EXPECT_NE(out.str().find((capture / "mirkalon_001.mp4").string()), std::string::npos) << out.str();
    const int pictures = std::stoi(Probe(capture / "mirkalon_001.mp4", "v:0", "nb_frames"));
    EXPECT_NEAR(pictures, 35, 4);  // half a second at 70 Hz
  }
}

TEST_F(Window, TheIntroEndsOnSigtermWithItsCreditsAndACompleteWav) {
  SKIP_UNLESS_BUILT(testing_pc::MirkalonProgram());
  // The real program in a window, its sound recorded; SIGTERM after three seconds of music.
  const fs::path live = dir / "live.wav", fast = dir / "fast.wav";
  const std::string dosDir = "--dos-dir=" + testing_pc::AssetsDir().string();
  testing_pc::ChildProgram window({.args = {testing_pc::MirkalonProgram(), dosDir, "--wav=" + live.string()},
                                   .environment = {{"DISPLAY", g_display}, {"SDL_AUDIODRIVER", "dummy"}},
                                   .timeout = std::chrono::seconds(13)});
  std::this_thread::sleep_for(std::chrono::seconds(3));
  window.signal(SIGTERM);
  const testing_pc::ProgramEnd shown = window.wait();
  ASSERT_FALSE(shown.timedOut) << "still running ten seconds after SIGTERM";
  EXPECT_TRUE(shown.exited(0)) << shown;
  EXPECT_NE(shown.out.find("Hasta la pr"), std::string::npos) << shown.out;  // the credits
  // The WAV is whole and begins with what the same start plays headless, byte for byte.
  const testing_pc::ProgramEnd headless = testing_pc::RunProgram(
      {.args = {testing_pc::MirkalonProgram(), dosDir, "--headless", "--until=3", "--wav=" + fast.string()}});
  ASSERT_TRUE(headless.exited(0)) << headless;
  auto read = [](const fs::path& f) {
    return std::vector<char>(std::istreambuf_iterator<char>(std::ifstream(f, std::ios::binary).rdbuf()), {});
  };
  const auto a = read(live), b = read(fast);
  ASSERT_GE(a.size(), 44u);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a[at]) | static_cast<std::uint8_t>(a[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(a[at + 2]) << 16 |
                                      static_cast<std::uint8_t>(a[at + 3]) << 24);
  };
  EXPECT_EQ(u32(4), a.size() - 8);
  EXPECT_EQ(u32(40) + 44 + (u32(40) & 1), a.size());
  const std::size_t common_ = std::min(a.size(), b.size()) - 44;
  EXPECT_GT(common_, 22222u * 2);  // over a second of stereo music
  EXPECT_TRUE(
      std::equal(a.begin() + 44, a.begin() + 44 + static_cast<std::ptrdiff_t>(common_) - 22222 * 2, b.begin() + 44));
}

}  // namespace
