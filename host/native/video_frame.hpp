// The emulated screen as one picture of a video: enlarged as the window does (sharp, 4:3 in the
// middle, black around it) and in the video's own colours (BT.709, limited range, 4:2:0 planes),
// so that ffmpeg only has to encode it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/kit/picture/sharp_taps.hpp"

namespace host {

class VideoFrameMaker {
 public:
  // A video of width x height, both even.
  VideoFrameMaker(int width, int height);

  // The frame for `pixels` (0x00RRGGBB rows, width x height): the Y plane, then U, then V, each
  // row after row with no gaps, bytes() in all. It stays valid until the next call.
  const std::uint8_t* make(const std::uint32_t* pixels, int width, int height);
  std::size_t bytes() const { return frame_.size(); }

 private:
  using Tap = SharpTap;
  // One plane of the frame: each of its samples is the mean of sub x sub of the video's pixels,
  // which are the enlarged picture's (taps from the screen) or, outside it, black.
  struct Plane {
    std::size_t offset = 0;  // of the plane in the frame
    int sub = 1, stride = 0, height = 0;
    std::uint8_t black = 16;
    int x = 0, y = 0, w = 0, h = 0;             // the samples that the picture reaches
    std::vector<std::uint8_t> source, widened;  // at the screen's size; its rows at w samples
    std::vector<std::uint8_t> rowA, rowB;
  };
  void prepare(int width, int height);
  void widen(Plane& plane, const std::uint8_t* source);
  // Video row y of the plane's picture, for samples x .. x + w: blended from the widened rows.
  void pictureRow(const Plane& plane, int y, std::uint8_t* out);
  bool rowChanged(int y) const;
  void scale(Plane& plane);

  int width_, height_;
  int pictureX_ = 0, pictureY_ = 0, pictureW_ = 0, pictureH_ = 0;
  int sourceW_ = 0, sourceH_ = 0;
  std::vector<Tap> columns_, rows_;  // of the enlarged picture's pixels
  std::vector<std::uint8_t> full_;   // one screen row at the picture's width
  Plane planes_[3];
  std::vector<std::uint32_t> previous_;  // the last screen, to make only the rows that changed
  std::vector<std::uint8_t> changed_;    // per screen row
  std::vector<std::uint8_t> frame_;
};

}  // namespace host
