// The emulated screen enlarged in software, for windows without a graphics card to do it, the
// video capture and the large screenshots. "Sharp" scaling: each axis is first enlarged by the
// whole number that reaches the target, then shrunk linearly to it, so a source pixel becomes a
// block of equal size everywhere and only the block edges are blended; when the target is an
// exact multiple (320x200 to 1600x1200 is 5x6) the result is the pixels repeated, nothing blended.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "host/kit/picture/display_geometry.hpp"
#include "host/kit/picture/sharp_taps.hpp"

namespace host {

// A picture to scale: 0x00RRGGBB pixels, or palette indices (mode 13h as it is in video memory)
// with the 256 colours they stand for.
struct SourcePicture {
  const std::uint32_t* rgb = nullptr;
  const std::uint8_t* indices = nullptr;
  const std::uint32_t* palette = nullptr;
  int width = 0, height = 0;
};

class PictureScaler {
 public:
  // Scales `source` (0x00RRGGBB, sourceW x sourceH) to targetW x targetH into `target`, whose
  // rows are `pitch` pixels apart.
  void scale(const std::uint32_t* source, int sourceW, int sourceH, std::uint32_t* target, int targetW, int targetH,
             int pitch) {
    scale(SourcePicture{source, nullptr, nullptr, sourceW, sourceH}, target, targetW, targetH, pitch);
  }
  void scale(const SourcePicture& source, std::uint32_t* target, int targetW, int targetH, int pitch);

  // The same into a target that still holds the last picture this scaler made there: only the
  // parts whose source pixels changed are made again, and `changed` gets the target rectangles
  // that did (none when the picture is the same). The first call, or one after forget() or with
  // other sizes, kind of source or palette, makes all of it.
  void scaleChanges(const std::uint32_t* source, int sourceW, int sourceH, std::uint32_t* target, int targetW,
                    int targetH, int pitch, std::vector<Rect>& changed) {
    scaleChanges(SourcePicture{source, nullptr, nullptr, sourceW, sourceH}, target, targetW, targetH, pitch, changed);
  }
  void scaleChanges(const SourcePicture& source, std::uint32_t* target, int targetW, int targetH, int pitch,
                    std::vector<Rect>& changed);
  void forget() { previous_.clear(); }

 private:
  static constexpr int kBlock = 8;  // source pixels compared at a time along a row

  using Tap = SharpTap;
  void prepare(int sourceW, int sourceH, int targetW, int targetH);

  template <class Pixel>
  void widen(Pixel pixel, std::uint32_t* out, int fromX, int toX);
  void widen(const SourcePicture& source, int y, std::uint32_t* out, int fromX, int toX);
  // Source row y at the target width as it is now, in the blocks whose bits are set in `want`
  // (all of them when it is null). The last two rows made are kept until the next call to scale
  // or scaleChanges: the target rows, in order, read one row or two neighbouring ones.
  const std::uint32_t* widenedRow(const SourcePicture& source, int y, const std::uint64_t* want);

  int sourceW_ = 0, sourceH_ = 0, targetW_ = 0, targetH_ = 0;
  std::vector<Tap> columns_, rows_;
  int repeat_ = 0;                      // when the width is an exact multiple: each source pixel this many times
  std::vector<std::uint32_t> widened_;  // two source rows at the target width
  int widenedY_[2] = {-1, -1};
  std::vector<std::uint64_t> widenedBlocks_[2];  // the blocks of each made so far
  // For scaleChanges: the last source as bytes (and its palette), and each block's span of
  // target columns.
  std::vector<std::uint8_t> previous_;
  std::vector<std::uint32_t> previousPalette_;
  bool previousIndexed_ = false;
  std::vector<int> blockFirst_, blockEnd_;
  int words_ = 0;                     // 64-bit words of block bits per row
  std::vector<std::uint64_t> dirty_;  // per source row, a bit per block that changed
  std::vector<std::pair<int, int>> spans_;
  std::vector<std::uint64_t> rowMask_, bandMask_, need_;
};

// n pixels between rows a and b, b's share out of 256 (byte by byte, so that it vectorizes).
void BlendRow(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out, int n, std::uint32_t w);

// The pixel's colour between a and b, b's share out of 256.
inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const std::uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

}  // namespace host
