// Where the emulated display goes in a window: the largest 4:3 rectangle that fits, centred
// with black borders, and the whole-number enlargement that first makes the picture at least that
// big, so that the final smooth scaling only shrinks a little and pixels stay sharp.
#pragma once
#include <algorithm>

namespace host {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

inline Rect Fit4x3(int width, int height) {
  Rect r;
  r.w = std::min(width, height * 4 / 3);
  r.h = std::min(height, r.w * 3 / 4);
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

struct Scale {
  int x = 1, y = 1;
  bool operator==(const Scale&) const = default;
};

inline Scale PreScale(int sourceW, int sourceH, int targetW, int targetH) {
  auto up = [](int target, int source) { return std::max(1, (target + source - 1) / source); };
  return {up(targetW, sourceW), up(targetH, sourceH)};
}

// The first window: the largest of 4:3 sizes in whole steps of 320x240 that fits the desktop.
inline Rect FirstWindowSize(int desktopW, int desktopH) {
  for (int k = 4; k > 1; --k)
    if (320 * k <= desktopW && 240 * k <= desktopH) return {0, 0, 320 * k, 240 * k};
  return {0, 0, 640, 480};
}

}  // namespace host
