// Where the emulated display goes in a window: the largest 4:3 rectangle that fits, centred
// with black borders, and the whole-number enlargement that first makes the picture at least that
// big, so that the final smooth scaling only shrinks a little and pixels stay sharp. Or, for
// strict whole-number scaling, the steps that come nearest to 4:3 and by how much they miss it.
#pragma once
#include <algorithm>
#include <cmath>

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

// How far a picture of w x h is from 4:3, as the size of the logarithm of the ratio.
inline double AspectError(int w, int h) { return std::fabs(std::log(static_cast<double>(w) * 3.0 / (4.0 * h))); }

// Whole-number steps for each axis that fit the target: the tallest whose shape is within 15%
// of 4:3, otherwise the pair that comes nearest (the larger when two are as near).
inline Scale IntegerSteps(int sourceW, int sourceH, int targetW, int targetH) {
  constexpr double kTolerable = 0.15;
  const int maxX = std::max(1, targetW / sourceW), maxY = std::max(1, targetH / sourceH);
  Scale best;
  double bestError = 1e9;
  for (int ky = maxY; ky >= 1; --ky) {
    Scale row{1, ky};
    double rowError = 1e9;
    for (int kx = 1; kx <= maxX; ++kx) {
      const double e = AspectError(sourceW * kx, sourceH * ky);
      if (e < rowError - 1e-9 || (e < rowError + 1e-9 && kx > row.x)) {
        rowError = e;
        row.x = kx;
      }
    }
    if (rowError <= kTolerable) return row;
    if (rowError < bestError - 1e-9) {
      bestError = rowError;
      best = row;
    }
  }
  return best;
}

// The picture's place in a target of width x height: centred, whole steps or the 4:3 fit (also
// when even one step does not fit).
inline Rect PictureRect(int sourceW, int sourceH, int width, int height, bool integer) {
  if (!integer || sourceW > width || sourceH > height) return Fit4x3(width, height);
  const Scale k = IntegerSteps(sourceW, sourceH, width, height);
  const int w = sourceW * k.x, h = sourceH * k.y;
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// The first window: the largest of 640x480, 960x720 and 1280x960 that takes at most four fifths
// of the desktop each way, leaving room around it (F11 gives the whole screen).
inline Rect FirstWindowSize(int desktopW, int desktopH) {
  for (int k = 4; k > 2; --k)
    if (320 * k * 5 <= desktopW * 4 && 240 * k * 5 <= desktopH * 4) return {0, 0, 320 * k, 240 * k};
  return {0, 0, 640, 480};
}

}  // namespace host
