/*
 * Checks, from tables of worked cases, the arithmetic that fits a 4:3 picture to a window and the
 * mapping from SDL keys to a PC keyboard's scan code and character. The functions under test take
 * plain sizes, scancodes and modifier masks, so the tests neither open a window nor initialise
 * SDL. A failing table row is identified by its sizes or its key name.
 */
#include <gtest/gtest.h>

#include "host/display_geometry.hpp"
#include "host/sdl_keys.hpp"

namespace {

TEST(DisplayGeometry, PictureFillsTheLargest4x3Rectangle) {
  struct Case {
    int w, h;
    host::Rect fit;
  };
  // Sizes round down. For 1000x400, 400 lines allow a width of 533, which gives back 399 lines,
  // and the 467 spare columns leave 233 on the left.
  const Case cases[] = {
      {1280, 960, {0, 0, 1280, 960}},
      {1920, 1080, {240, 0, 1440, 1080}},
      {1280, 1024, {0, 32, 1280, 960}},
      {800, 600, {0, 0, 800, 600}},
      {1000, 400, {233, 0, 533, 399}},
  };
  for (const auto& c : cases) EXPECT_EQ(host::Fit4x3(c.w, c.h), c.fit) << c.w << "x" << c.h;
}

TEST(DisplayGeometry, WholeNumberEnlargementCoversTheRectangle) {
  struct Case {
    int sw, sh, tw, th;
    host::Scale k;
  };
  // Each factor is target over source rounded up, so at least 1: 1440/320 = 4.5 gives 5, and
  // 1080/200 = 5.4 gives 6.
  const Case cases[] = {
      {320, 200, 1280, 960, {4, 5}},   // 1280x1000, then shrunk a little to 960 lines
      {720, 400, 1280, 960, {2, 3}},
      {320, 200, 640, 480, {2, 3}},
      {320, 200, 1440, 1080, {5, 6}},
      {720, 400, 320, 240, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(host::PreScale(c.sw, c.sh, c.tw, c.th), c.k) << c.tw << "x" << c.th;
}

TEST(DisplayGeometry, FirstWindowFitsTheDesktop) {
  EXPECT_EQ(host::FirstWindowSize(1920, 1050), (host::Rect{0, 0, 1280, 960}));
  // 728 lines hold 3 x 240 = 720 but not 960, hence 3 times 320x240.
  EXPECT_EQ(host::FirstWindowSize(1366, 728), (host::Rect{0, 0, 960, 720}));
  EXPECT_EQ(host::FirstWindowSize(800, 560), (host::Rect{0, 0, 640, 480}));
}

TEST(SdlKeys, KeysBecomeWhatTheBiosStores) {
  struct Case {
    SDL_Scancode key;
    Uint16 mods;
    std::optional<pc::Keyboard::Key> pc;
  };
  using K = pc::Keyboard::Key;
  // Shift and Caps Lock cancel out on a letter, and Caps Lock leaves digits alone.
  const Case cases[] = {
      {SDL_SCANCODE_A, KMOD_NONE, K{0x1E, 'a'}},
      {SDL_SCANCODE_A, KMOD_LSHIFT, K{0x1E, 'A'}},
      {SDL_SCANCODE_A, KMOD_CAPS, K{0x1E, 'A'}},
      {SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, K{0x1E, 'a'}},
      {SDL_SCANCODE_C, KMOD_LCTRL, K{0x2E, 0x03}},
      {SDL_SCANCODE_X, KMOD_LALT, K{0x2D, 0}},
      {SDL_SCANCODE_1, KMOD_SHIFT, K{0x02, '!'}},
      {SDL_SCANCODE_1, KMOD_CAPS, K{0x02, '1'}},
      {SDL_SCANCODE_RETURN, KMOD_NONE, K{0x1C, 0x0D}},
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, K{0x01, 0x1B}},
      {SDL_SCANCODE_SPACE, KMOD_NONE, K{0x39, ' '}},
      {SDL_SCANCODE_UP, KMOD_NONE, K{0x48, 0}},
      {SDL_SCANCODE_F1, KMOD_NONE, K{0x3B, 0}},
      {SDL_SCANCODE_KP_8, KMOD_NUM, K{0x48, '8'}},
      {SDL_SCANCODE_KP_8, KMOD_NONE, K{0x48, 0}},
      {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {SDL_SCANCODE_LCTRL, KMOD_LCTRL, std::nullopt},
      {SDL_SCANCODE_CAPSLOCK, KMOD_NONE, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    const auto got = host::PcKeyFor(c.key, c.mods);
    // Must stop the test here, or the comparisons below could read an empty optional.
    ASSERT_EQ(got.has_value(), c.pc.has_value());
    if (got) {
      EXPECT_EQ(got->scanCode, c.pc->scanCode);
      EXPECT_EQ(got->ascii, c.pc->ascii);
    }
  }
}

TEST(SdlKeys, FullscreenTogglesAreF11AndAltEnter) {
  EXPECT_TRUE(host::IsFullscreenToggle(SDL_SCANCODE_F11, KMOD_NONE));
  EXPECT_TRUE(host::IsFullscreenToggle(SDL_SCANCODE_RETURN, KMOD_LALT));
  EXPECT_TRUE(host::IsFullscreenToggle(SDL_SCANCODE_KP_ENTER, KMOD_RALT));
  EXPECT_FALSE(host::IsFullscreenToggle(SDL_SCANCODE_RETURN, KMOD_NONE));
  EXPECT_FALSE(host::IsFullscreenToggle(SDL_SCANCODE_F10, KMOD_NONE));
  EXPECT_FALSE(host::IsFullscreenToggle(SDL_SCANCODE_A, KMOD_LALT));
}

}  // namespace
