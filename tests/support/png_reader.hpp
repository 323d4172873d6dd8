// The tests' one PNG reader (libpng): any PNG as 0x00RRGGBB pixels, and for an indexed one its
// palette and indices as stored.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_pc {

struct PngPicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row; alpha dropped, 16 bits cut to 8
  // As stored in the file.
  int bitDepth = 0;
  bool indexed = false;
  std::vector<std::array<std::uint8_t, 3>> palette;  // PLTE, when there is one
  std::vector<std::uint8_t> indices;                 // one a pixel, for an indexed picture of 8 bits
  struct Aspect {
    std::uint32_t x = 0, y = 0;
    bool perMetre = false;  // otherwise only the ratio x:y is given
  };
  std::optional<Aspect> pixelAspect;  // pHYs
};

// Reads `file`; on failure adds a test failure that names it and returns an empty picture.
PngPicture ReadPng(const std::filesystem::path& file);

}  // namespace testing_pc
