// PNG files of pictures, the same bytes for every set of sinks (the native programs' and the
// page's): 8-bit RGB from 0x00RRGGBB pixels, the shape of a pixel in pHYs, encoded by
// stb_image_write (Debian's libstb-dev, which needs no zlib and builds for the browser as it is)
// and written through the safe output.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The PNG file's bytes of width x height pixels of 0x00RRGGBB; empty when it cannot be encoded
// (no memory).
std::vector<std::uint8_t> EncodePng(const std::uint32_t* pixels, int width, int height, const PngOptions& options = {});

// Writes the PNG to `file`. Returns false (with the reason in `error`) when the file cannot be
// written.
bool WritePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height,
              std::string* error = nullptr, const PngOptions& options = {});

}  // namespace host
