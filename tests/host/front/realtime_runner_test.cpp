// The real-time runner on SDL's dummy video and audio drivers: no display is needed, and the
// window's input is fed as SDL events.
#include "host/front/window.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "host/kit/run/session.hpp"
#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/interrupts.hpp"

namespace {

class Realtime : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  int run(const std::function<void()>& program) {
    options.exitOnEnd = true;
    machine = std::make_unique<pc::Machine>();
    return host::RunRealtime(*machine, options, program, out, notes);
  }

  host::HostOptions options;
  std::unique_ptr<pc::Machine> machine;
  std::ostringstream out, notes;
};

void PushKey(SDL_Scancode key, Uint16 mods) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = key;
  e.key.keysym.sym = SDL_GetKeyFromScancode(key);
  e.key.keysym.mod = mods;
  SDL_PushEvent(&e);
}

void PushClose() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

std::uint16_t TakeKey() {
  pc::Registers r;
  r.ax = 0x0000;
  pc::Intr(0x16, r);
  return r.ax;
}

TEST_F(Realtime, WindowKeysReachTheProgramExceptTheFullscreenToggles) {
  std::vector<std::uint16_t> keys;
  const int code = run([&] {
    PushKey(SDL_SCANCODE_F11, KMOD_NONE);
    PushKey(SDL_SCANCODE_RETURN, KMOD_LALT);
    PushKey(SDL_SCANCODE_A, KMOD_LSHIFT);
    PushKey(SDL_SCANCODE_F11, KMOD_NONE);
    PushKey(SDL_SCANCODE_RETURN, KMOD_NONE);
    keys.push_back(TakeKey());
    keys.push_back(TakeKey());
    pc::Delay(20);
    EXPECT_FALSE(pc::KeyPressed());
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x1E41, 0x1C0D}));
}

TEST_F(Realtime, ClosingTheWindowIsAnEscapeAndTwiceStopsThePc) {
  std::uint16_t key = 0;
  EXPECT_EQ(run([&] {
              PushClose();
              key = TakeKey();
              pc::Halt(4);
            }),
            4);
  EXPECT_EQ(key, (host::kEscape.scanCode << 8) | host::kEscape.ascii);

  EXPECT_EQ(run([] {
              PushClose();
              PushClose();
              for (;;) pc::Delay(1);  // a program that never looks at the keyboard
            }),
            0);
  EXPECT_NE(notes.str().find("closed again"), std::string::npos) << notes.str();
}

TEST_F(Realtime, EmulatedTimeDoesNotRunAheadOfTheWallClock) {
  const auto start = std::chrono::steady_clock::now();
  pc::Tick end = 0;
  EXPECT_EQ(run([&] {
              pc::Delay(300);
              pc::WriteLn("listo");
              end = pc::Machine::current()->now();
            }),
            0);
  const auto wall = std::chrono::steady_clock::now() - start;
  EXPECT_GE(end, 300 * pc::kMillisecond);
  // The run may take longer on a busy host, never less than its emulated time.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(wall).count(), end / 1000 - 200);
  EXPECT_EQ(out.str(), "listo\n");
}

// Where no window opens (here: a video driver SDL has not), the run goes on headless and ends as
// every front end's does: --stats gives the captures' lines, and a screenshot that could not be
// written makes the exit code 1.
TEST_F(Realtime, WithoutAWindowTheRunEndsAsHeadlessDoes) {
  const char* was = std::getenv("SDL_VIDEODRIVER");
  const std::string driver = was ? was : "";
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  options.stats = true;
  options.screenshots = {{100 * pc::kMillisecond, "/proc/no-such-folder/shot.png", false}};
  const int code = run([] { pc::Delay(300); });
  setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  EXPECT_NE(notes.str().find("cannot open a window"), std::string::npos) << notes.str();
  EXPECT_NE(out.str().find("frames drawn at"), std::string::npos) << out.str();
  EXPECT_EQ(code, 1) << notes.str();
}

}  // namespace
