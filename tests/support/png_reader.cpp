/*
 * Decodes a PNG through libpng into packed 0x00RRGGBB pixels, keeping the stored bit depth,
 * palette and pixel aspect beside them. The header fields are taken first, then the
 * transformations are chosen, then all rows are read at once and packed. A file that cannot be
 * opened, or an error raised inside libpng, ends in a test failure and an empty picture.
 */
#include "tests/support/png_reader.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>

namespace testing_pc {

PngPicture ReadPng(const std::filesystem::path& file) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) {
    ADD_FAILURE() << "cannot open " << file;
    return {};
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngPicture p;
  std::vector<std::uint8_t> bytes;  // outside the setjmp's reach, so a failure frees it
  std::vector<png_bytep> rows;
  // Errors in the libpng calls below jump back here with a non-zero value, so cleanup for all of
  // them stands in this one branch.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "not a readable PNG: " << file;
    return {};
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  // Read before png_read_update_info, which would replace the stored depth and colour type with
  // the transformed ones.
  p.width = static_cast<int>(png_get_image_width(png, info));
  p.height = static_cast<int>(png_get_image_height(png, info));
  p.bitDepth = png_get_bit_depth(png, info);
  p.indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  png_colorp plte = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &plte, &entries))
    for (int i = 0; i < entries; ++i) p.palette.push_back({plte[i].red, plte[i].green, plte[i].blue});
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit)) p.pixelAspect = PngPicture::Aspect{x, y, unit == PNG_RESOLUTION_METER};

  // Indexed pictures of 8 bits are read as they are and coloured here; everything else is
  // turned into 8-bit RGB by libpng.
  const bool keepIndices = p.indexed && p.bitDepth == 8;
  if (!keepIndices) {
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Valid only after the update above: a row 320 pixels wide takes 320 bytes as indices but 960 as
  // RGB.
  const std::size_t stride = png_get_rowbytes(png, info);
  bytes.resize(stride * static_cast<std::size_t>(p.height));
  // The row pointers lead into `bytes`, which must not be resized from here on.
  for (int row = 0; row < p.height; ++row) rows.push_back(bytes.data() + stride * static_cast<std::size_t>(row));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);

  p.pixels.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  for (int row = 0; row < p.height; ++row) {
    const std::uint8_t* b = rows[static_cast<std::size_t>(row)];
    for (int col = 0; col < p.width; ++col) {
      if (keepIndices) {
        const std::uint8_t index = b[col];
        p.indices.push_back(index);
        // An index past the end of a short palette gives black instead of reading beyond it.
        const auto c = index < p.palette.size() ? p.palette[index] : std::array<std::uint8_t, 3>{};
        p.pixels.push_back(std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2]);
      } else {
        const std::uint8_t* c = b + 3 * col;
        p.pixels.push_back(std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2]);
      }
    }
  }
  return p;
}

}  // namespace testing_pc
