// How a picture goes into a file: the shape of its pixels and what may happen to a file that is
// there. Read by every sink that writes PNGs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

namespace host {

// The shape of one pixel, as PNG's pHYs chunk holds it: pixels per unit along x and along y
// (the unit unknown), so a viewer that reads it shows the picture in its true proportions.
struct PixelAspect {
  std::uint32_t x = 1, y = 1;
  bool operator==(const PixelAspect&) const = default;
};

// The pixel shape of a width x height picture shown on a 4:3 screen: 320x200 gives 6:5 (each
// pixel 1.2 times as tall as wide), 720x400 gives 27:20.
PixelAspect AspectOn4x3(int width, int height);

struct PngOptions {
  std::optional<PixelAspect> aspect;
  bool fast = true;        // a frame folder holds thousands: speed over the last percent of size
  bool exclusive = false;  // never replace a file that exists: fail instead
  // The picture is not the one asked for (taken after its time): a file that was at the target
  // stays, and the picture goes beside it; `keptAs`, when given, says where it went.
  bool incomplete = false;
  std::filesystem::path* keptAs = nullptr;
};

}  // namespace host
