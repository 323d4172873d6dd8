/*
 * Checks the window's size arithmetic and its keyboard mapping against worked answers, calling the
 * functions directly with no window open. The geometry tests go from fitting a 4:3 picture,
 * through choosing enlargement factors and a first window size, to placing the picture in whole
 * steps. The key tests feed SDL scancodes with modifier masks to the lookups for the program's
 * keys and the window's own. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "host/kit/picture/display_geometry.hpp"
#include "host/window/sdl_keys.hpp"

namespace {

TEST(DisplayGeometry, PictureFillsTheLargest4x3Rectangle) {
  struct Case {
    int w, h;
    host::Rect fit;
  };
  // Divisions round down: in 1000x400 the width is 400*4/3 = 533, the height then 533*3/4 = 399,
  // and the left margin (1000-533)/2 = 233.
  const Case cases[] = {
      {1280, 960, {0, 0, 1280, 960}}, {1920, 1080, {240, 0, 1440, 1080}}, {1280, 1024, {0, 32, 1280, 960}},
      {800, 600, {0, 0, 800, 600}},   {1000, 400, {233, 0, 533, 399}},
  };
  for (const auto& c : cases) EXPECT_EQ(host::Fit4x3(c.w, c.h), c.fit) << c.w << "x" << c.h;
}

TEST(DisplayGeometry, WholeNumberEnlargementCoversTheRectangle) {
  struct Case {
    int sw, sh, tw, th;
    host::Scale k;
  };
  // Each factor is the target divided by the source, rounded up: 1440/320 = 4.5 gives 5 and
  // 1080/200 = 5.4 gives 6. A target smaller than the source still gets 1.
  const Case cases[] = {
      {320, 200, 1280, 960, {4, 5}},  // 1280x1000, then shrunk a little to 960 lines
      {720, 400, 1280, 960, {2, 3}},  {320, 200, 640, 480, {2, 3}},
      {320, 200, 1440, 1080, {5, 6}}, {720, 400, 320, 240, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(host::PreScale(c.sw, c.sh, c.tw, c.th), c.k) << c.tw << "x" << c.th;
}

TEST(DisplayGeometry, FirstWindowTakesAtMostFourFifthsOfTheDesktop) {
  struct Case {
    int w, h, windowW, windowH;
  };
  // The limit is inclusive: four fifths of 1920x1200 is 1536x960, which just admits 1280x960.
  // 640x480 is the floor, kept on an 800x560 desktop although four fifths of that is only 448
  // lines high.
  const Case cases[] = {
      {2560, 1400, 1280, 960}, {1920, 1200, 1280, 960}, {1920, 1050, 960, 720}, {1280, 1024, 960, 720},
      {1366, 728, 640, 480},   {800, 560, 640, 480},    {640, 480, 640, 480},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::FirstWindowSize(c.w, c.h), (host::Rect{0, 0, c.windowW, c.windowH})) << c.w << "x" << c.h;
}

TEST(DisplayGeometry, IntegerStepsComeNearestTo4x3AndCentre) {
  struct Case {
    int sw, sh, w, h;
    host::Rect at;
  };
  // Closeness to 4:3 goes by ratio, not difference: 720x400 is 1.8:1, off by a factor of 1.35,
  // while 1x2 steps give 0.9:1, off by 1.48. Size counts too: 2560x1440 expects 6x7 at 1.37:1,
  // though 5x6 would fit and be exactly 4:3.
  const Case cases[] = {
      {320, 200, 1600, 1200, {0, 0, 1600, 1200}},     // 5x6: exactly 4:3
      {320, 200, 1920, 1080, {320, 40, 1280, 1000}},  // 4x5: 1.28:1
      {320, 200, 1280, 960, {160, 80, 960, 800}},     // 3x4: 1.2:1 rather than 4x4, 1.6:1
      {320, 200, 2560, 1440, {320, 20, 1920, 1400}},  // 6x7
      {720, 400, 1280, 960, {280, 280, 720, 400}},    // 1x1 bends less than 1x2
      {720, 400, 640, 480, {0, 0, 640, 480}},         // no whole step fits: the 4:3 fit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::PictureRect(c.sw, c.sh, c.w, c.h, true), c.at)
        << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
    EXPECT_EQ(host::PictureRect(c.sw, c.sh, c.w, c.h, false), host::Fit4x3(c.w, c.h));
  }
}

TEST(SdlKeys, KeysBecomeWhatTheBiosStores) {
  struct Case {
    SDL_Scancode key;
    Uint16 mods;
    std::optional<pc::Keyboard::Key> pc;
  };
  using K = pc::Keyboard::Key;
  // Caps Lock and Shift cancel out on letters, and Caps Lock leaves digits alone. Modifiers change
  // the ASCII half but not the scan code, and modifier keys by themselves yield no key.
  const Case cases[] = {
      {SDL_SCANCODE_A, KMOD_NONE, K{0x1E, 'a'}},       {SDL_SCANCODE_A, KMOD_LSHIFT, K{0x1E, 'A'}},
      {SDL_SCANCODE_A, KMOD_CAPS, K{0x1E, 'A'}},       {SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, K{0x1E, 'a'}},
      {SDL_SCANCODE_C, KMOD_LCTRL, K{0x2E, 0x03}},     {SDL_SCANCODE_X, KMOD_LALT, K{0x2D, 0}},
      {SDL_SCANCODE_1, KMOD_SHIFT, K{0x02, '!'}},      {SDL_SCANCODE_1, KMOD_CAPS, K{0x02, '1'}},
      {SDL_SCANCODE_RETURN, KMOD_NONE, K{0x1C, 0x0D}}, {SDL_SCANCODE_ESCAPE, KMOD_NONE, K{0x01, 0x1B}},
      {SDL_SCANCODE_SPACE, KMOD_NONE, K{0x39, ' '}},   {SDL_SCANCODE_UP, KMOD_NONE, K{0x48, 0}},
      {SDL_SCANCODE_F1, KMOD_NONE, K{0x3B, 0}},        {SDL_SCANCODE_KP_8, KMOD_NUM, K{0x48, '8'}},
      {SDL_SCANCODE_KP_8, KMOD_NONE, K{0x48, 0}},      {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {SDL_SCANCODE_LCTRL, KMOD_LCTRL, std::nullopt},  {SDL_SCANCODE_CAPSLOCK, KMOD_NONE, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    const auto got = host::PcKeyFor(c.key, c.mods);
    // ASSERT leaves the test on a mismatch, so c.pc surely holds a value wherever got does below.
    ASSERT_EQ(got.has_value(), c.pc.has_value());
    if (got) {
      EXPECT_EQ(got->scanCode, c.pc->scanCode);
      EXPECT_EQ(got->ascii, c.pc->ascii);
    }
  }
}

TEST(SdlKeys, TheWindowKeepsItsOwnKeys) {
  struct Case {
    SDL_Scancode key;
    Uint16 mods;
    host::HostKey is;
  };
  using host::HostKey;
  // Either side's Ctrl or Alt will do, but both together on F5 match nothing.
  const Case cases[] = {
      {SDL_SCANCODE_F11, KMOD_NONE, HostKey::fullscreen},
      {SDL_SCANCODE_RETURN, KMOD_RALT, HostKey::fullscreen},
      {SDL_SCANCODE_F5, KMOD_LCTRL, HostKey::screenshot},
      {SDL_SCANCODE_F5, KMOD_RALT, HostKey::screenshotLarge},
      {SDL_SCANCODE_F6, KMOD_RCTRL, HostKey::recordSound},
      {SDL_SCANCODE_F7, KMOD_LCTRL, HostKey::recordVideo},
      {SDL_SCANCODE_F5, KMOD_NONE, HostKey::none},               // the program's F5
      {SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LALT, HostKey::none},  // Linux switches consoles
      {SDL_SCANCODE_F6, KMOD_LALT, HostKey::recordCardSound},
      {SDL_SCANCODE_F7, KMOD_NONE, HostKey::none},
      {SDL_SCANCODE_C, KMOD_LCTRL, HostKey::none},
      {SDL_SCANCODE_RETURN, KMOD_NONE, HostKey::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::HostKeyFor(c.key, c.mods), c.is) << SDL_GetScancodeName(c.key) << " mods " << c.mods;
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
