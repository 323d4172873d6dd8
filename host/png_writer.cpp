/*
 * Repacks 32-bit pixels into a tight RGB buffer, which libpng's simplified API writes out in one
 * call.
 */
#include "host/png_writer.hpp"

#include <png.h>

#include <cstring>

namespace host {

bool WritePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height, std::string* error) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
    // Each cast keeps only the low byte: 0x00123456 is stored as 0x12, 0x34, 0x56.
    rgb[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
  }
  png_image image;
  // libpng needs the structure zeroed, its opaque pointer above all.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // A minute of frames is thousands of files: favour speed over the last percent of size.
  image.flags = PNG_IMAGE_FLAG_FAST;
  // The positive stride, in bytes here, means the top row comes first.
  const bool ok = png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
  if (!ok && error) *error = image.message;
  png_image_free(&image);
  return ok;
}

}  // namespace host
