#include "host/kit/files/png_writer.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <numeric>

#include "host/kit/files/output_file.hpp"

// The encoder's code is compiled here, as every build of the kit compiles it, so that the native
// programs and the page write the same bytes; its own file functions are left out.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace host {

namespace {

// The encoder takes its settings from two variables of its own: one encoding at a time.
std::mutex encoding;

// A frame folder's frames: the left-neighbour filter on every row and the encoder's shortest
// match search, instead of trying every filter on each row.
constexpr int kFastFilter = 1, kFastLevel = 5;
constexpr int kBestLevel = 8;

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

PixelAspect AspectOn4x3(int width, int height) {
  // A pixel is (3 / height) tall and (4 / width) wide; pHYs counts pixels per unit instead.
  const std::uint32_t x = 3u * static_cast<std::uint32_t>(width), y = 4u * static_cast<std::uint32_t>(height);
  const std::uint32_t g = std::gcd(x, y);
  return {x / g, y / g};
}

std::vector<std::uint8_t> EncodePng(const std::uint32_t* pixels, int width, int height, const PngOptions& options) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    rgb[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
  }
  int length = 0;
  unsigned char* encoded = nullptr;
  {
    std::lock_guard<std::mutex> hold(encoding);
    stbi_write_force_png_filter = options.fast ? kFastFilter : -1;
    stbi_write_png_compression_level = options.fast ? kFastLevel : kBestLevel;
    encoded = stbi_write_png_to_mem(rgb.data(), width * 3, width, height, 3, &length);
  }
  if (!encoded) return {};
  std::vector<std::uint8_t> png(encoded, encoded + length);
  STBIW_FREE(encoded);
  if (!options.aspect) return png;
  // pHYs goes after the header chunk: the signature (8 bytes), then IHDR (25).
  constexpr std::size_t kHeaderEnd = 8 + 25, kChunk = 4 + 4 + 9 + 4;
  std::vector<std::uint8_t> phys(kChunk);
  Put32(phys, 0, 9);
  phys[4] = 'p', phys[5] = 'H', phys[6] = 'Y', phys[7] = 's';
  Put32(phys, 8, options.aspect->x);
  Put32(phys, 12, options.aspect->y);
  phys[16] = 0;  // the unit is unknown: only the ratio counts
  Put32(phys, 17, stbiw__crc32(phys.data() + 4, 4 + 9));
  png.insert(png.begin() + kHeaderEnd, phys.begin(), phys.end());
  return png;
}

bool WritePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height, std::string* error,
              const PngOptions& options) {
  const std::vector<std::uint8_t> png = EncodePng(pixels, width, height, options);
  if (png.empty()) {
    if (error) *error = "cannot encode the PNG";
    return false;
  }
  OutputFile out;
  OutputOptions how;
  how.replace = !options.exclusive;
  std::string why;
  if (!out.open(file, &why, how)) {
    if (error) *error = why;
    return false;
  }
  bool ok = out.write(png.data(), png.size());
  if (!ok) why = std::strerror(errno);
  // What could not be written whole never takes the target's place.
  if (ok && options.incomplete) {
    std::filesystem::path kept;
    ok = out.keepIncomplete(&kept, &why);
    if (options.keptAs) *options.keptAs = kept;
  } else if (ok) {
    ok = out.commit(&why);
    if (ok && options.keptAs) *options.keptAs = file;
  } else {
    out.abandon();
  }
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace host
