/*
 * Turns an RGB screen into a planar YUV frame in stages, keeping each stage's result between calls
 * so that only changed rows are worked on again. make() compares the incoming rows with the last
 * screen, then converts the changed ones and widens them to the video's columns; scale() blends
 * those widened rows vertically into the frame. The tap tables and row buffers depend on the
 * source size, so prepare() has to run before either stage.
 */
#include "host/native/video_frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/kit/picture/display_geometry.hpp"

namespace host {

namespace {

// BT.709 in limited range, out of 65536: Y from 16 to 235, U and V from 16 to 240 about 128.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
constexpr double kY = 219.0 / 255 * 65536, kC = 224.0 / 255 * 65536;
// Each luma weight is rounded by itself, yet white still lands right: 11966 + 40255 + 4064 =
// 56285, which times 255 is rounded by Level() to 219, so Y is 16 + 219 = 235.
const int kYr = static_cast<int>(std::lround(kKr * kY)), kYg = static_cast<int>(std::lround(kKg * kY)),
          kYb = static_cast<int>(std::lround(kKb * kY));
// The rounded U weights, -6596, -22189 and 28785, add up to 0, as do the V weights, so a grey
// gives exactly 128 and takes no tint.
const int kUr = static_cast<int>(std::lround(-kKr / (2 * (1 - kKb)) * kC)),
          kUg = static_cast<int>(std::lround(-kKg / (2 * (1 - kKb)) * kC)), kUb = static_cast<int>(std::lround(kC / 2));
const int kVr = static_cast<int>(std::lround(kC / 2)), kVg = static_cast<int>(std::lround(-kKg / (2 * (1 - kKr)) * kC)),
          kVb = static_cast<int>(std::lround(-kKb / (2 * (1 - kKr)) * kC));

// Half of 65536 is added before the shift to round to nearest; the negative sums of U and V need
// >> to shift arithmetically.
inline std::uint8_t Level(int base, int scaled) { return static_cast<std::uint8_t>(base + ((scaled + 32768) >> 16)); }

// n bytes between rows a and b, b's share out of 256 (in 16 bits, so that it vectorizes).
void BlendRow(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, std::uint8_t* __restrict out, int n,
              std::uint16_t w) {
  // The shares add up to 256, so the largest sum, 255 * 256 + 128 = 65408, still fits in 16 bits.
  // With a = 100, b = 200 and w = 64: (19200 + 12800 + 128) >> 8 = 125.
  const std::uint16_t v = static_cast<std::uint16_t>(256 - w);
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((a[i] * v + b[i] * w + 128) >> 8);
}

}  // namespace

VideoFrameMaker::VideoFrameMaker(int width, int height) : width_(width), height_(height) {
  const std::size_t luma = static_cast<std::size_t>(width) * height, chroma = luma / 4;
  // The black around the picture is written only here; scale() leaves it alone.
  frame_.assign(luma + 2 * chroma, 128);
  std::fill_n(frame_.begin(), luma, std::uint8_t{16});
  const Rect r = Fit4x3(width, height);
  pictureX_ = r.x;
  pictureY_ = r.y;
  pictureW_ = r.w;
  pictureH_ = r.h;
  for (int p = 0; p < 3; ++p) {
    Plane& plane = planes_[p];
    plane.sub = p == 0 ? 1 : 2;
    plane.offset = p == 0 ? 0 : luma + (p - 1) * chroma;
    plane.stride = width / plane.sub;
    plane.height = height / plane.sub;
    plane.black = p == 0 ? 16 : 128;
    plane.x = r.x / plane.sub;
    plane.y = r.y / plane.sub;
    // The start rounds down and the end up, to include a chroma sample that the picture only half
    // covers: with r.x = 161 and r.w = 959, x is 80 and w is 1121 / 2 - 80 = 480.
    plane.w = (r.x + r.w + plane.sub - 1) / plane.sub - plane.x;
    plane.h = (r.y + r.h + plane.sub - 1) / plane.sub - plane.y;
    plane.rowA.resize(static_cast<std::size_t>(plane.w));
    plane.rowB.resize(static_cast<std::size_t>(plane.w));
  }
}

void VideoFrameMaker::prepare(int width, int height) {
  if (width == sourceW_ && height == sourceH_) return;
  sourceW_ = width;
  sourceH_ = height;
  columns_ = SharpTaps(width, pictureW_);
  rows_ = SharpTaps(height, pictureH_);
  full_.resize(static_cast<std::size_t>(pictureW_));
  for (Plane& p : planes_) {
    p.source.resize(static_cast<std::size_t>(width) * height);
    p.widened.resize(static_cast<std::size_t>(height) * p.w);
  }
  // Rows kept from the old size no longer fit the taps; an empty previous_ has make() treat every
  // row as changed.
  previous_.clear();
}

const std::uint8_t* VideoFrameMaker::make(const std::uint32_t* pixels, int width, int height) {
  if (width <= 0 || height <= 0) return frame_.data();
  prepare(width, height);
  const std::size_t w = static_cast<std::size_t>(width);
  const bool all = previous_.empty();
  if (all) previous_.resize(w * height);
  changed_.assign(static_cast<std::size_t>(height), 0);
  bool any = false;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = pixels + y * w;
    std::uint32_t* last = previous_.data() + y * w;
    if (!all && std::memcmp(in, last, w * sizeof *in) == 0) continue;
    std::memcpy(last, in, w * sizeof *in);
    changed_[static_cast<std::size_t>(y)] = 1;
    any = true;
    // The row's colours, then each plane's row widened.
    std::uint8_t* yuv[3];
    for (int p = 0; p < 3; ++p) yuv[p] = planes_[p].source.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const int r = static_cast<int>(in[x] >> 16 & 0xFF), g = static_cast<int>(in[x] >> 8 & 0xFF),
                b = static_cast<int>(in[x] & 0xFF);
      yuv[0][x] = Level(16, kYr * r + kYg * g + kYb * b);
      yuv[1][x] = Level(128, kUr * r + kUg * g + kUb * b);
      yuv[2][x] = Level(128, kVr * r + kVg * g + kVb * b);
    }
    for (int p = 0; p < 3; ++p) {
      Plane& plane = planes_[p];
      const std::uint8_t* src = yuv[p];
      for (int x = 0; x < pictureW_; ++x) {
        const Tap& t = columns_[static_cast<std::size_t>(x)];
        full_[static_cast<std::size_t>(x)] =
            t.w == 0 ? src[t.a] : static_cast<std::uint8_t>((src[t.a] * (256 - t.w) + src[t.b] * t.w + 128) >> 8);
      }
      // Widened rows stay at the screen's height, so that one serves all the video rows blended
      // from it.
      std::uint8_t* out = plane.widened.data() + static_cast<std::size_t>(y) * plane.w;
      if (plane.sub == 1) {
        std::memcpy(out, full_.data(), full_.size());
        continue;
      }
      // Each sample the mean of its two columns, black where they are not the picture's.
      for (int i = 0; i < plane.w; ++i) {
        int sum = 1;
        for (int k = 0; k < 2; ++k) {
          // With pictureX_ = 161 and plane.x = 80, the first sample covers columns -1 and 0: one
          // black, one of the picture.
          const int at = (plane.x + i) * 2 + k - pictureX_;
          sum += at >= 0 && at < pictureW_ ? full_[static_cast<std::size_t>(at)] : plane.black;
        }
        out[i] = static_cast<std::uint8_t>(sum >> 1);
      }
    }
  }
  // With no row changed, the frame from the last call is already right.
  if (any)
    for (Plane& p : planes_) scale(p);
  return frame_.data();
}

// Uses the flags make() set in this call. Rows outside the picture stay black, and the second tap
// counts only when it has a share.
bool VideoFrameMaker::rowChanged(int y) const {
  const int at = y - pictureY_;
  if (at < 0 || at >= pictureH_) return false;
  const Tap& t = rows_[static_cast<std::size_t>(at)];
  return changed_[static_cast<std::size_t>(t.a)] || (t.w != 0 && changed_[static_cast<std::size_t>(t.b)]);
}

void VideoFrameMaker::pictureRow(const Plane& plane, int y, std::uint8_t* out) {
  const int at = y - pictureY_;
  if (at < 0 || at >= pictureH_) {
    std::memset(out, plane.black, static_cast<std::size_t>(plane.w));
    return;
  }
  const Tap& t = rows_[static_cast<std::size_t>(at)];
  const std::uint8_t* a = plane.widened.data() + static_cast<std::size_t>(t.a) * plane.w;
  if (t.w == 0)
    std::memcpy(out, a, static_cast<std::size_t>(plane.w));
  else
    BlendRow(a, plane.widened.data() + static_cast<std::size_t>(t.b) * plane.w, out, plane.w, t.w);
}

void VideoFrameMaker::scale(Plane& plane) {
  for (int y = plane.y; y < plane.y + plane.h; ++y) {
    std::uint8_t* out = frame_.data() + plane.offset + static_cast<std::size_t>(y) * plane.stride + plane.x;
    if (plane.sub == 1) {
      if (rowChanged(y)) pictureRow(plane, y, out);
      continue;
    }
    // Each sample the mean of its two rows.
    if (!rowChanged(2 * y) && !rowChanged(2 * y + 1)) continue;
    // Mostly both rows are the same row of the enlarged picture.
    const int at = 2 * y - pictureY_;
    if (at >= 0 && at + 1 < pictureH_) {
      const Tap& t0 = rows_[static_cast<std::size_t>(at)];
      const Tap& t1 = rows_[static_cast<std::size_t>(at + 1)];
      // Equal taps give equal rows, whose mean is the row itself, so one blend does instead of
      // two.
      if (t0.a == t1.a && t0.b == t1.b && t0.w == t1.w) {
        pictureRow(plane, 2 * y, out);
        continue;
      }
    }
    pictureRow(plane, 2 * y, plane.rowA.data());
    pictureRow(plane, 2 * y + 1, plane.rowB.data());
    const std::uint8_t* a = plane.rowA.data();
    const std::uint8_t* b = plane.rowB.data();
    for (int i = 0; i < plane.w; ++i) out[i] = static_cast<std::uint8_t>((a[i] + b[i] + 1) >> 1);
  }
}

}  // namespace host
