// make_icon: the desktop icon, cut from the title picture the intro carries: the emblem in a
// square (the picture's pixels are 5:6, so the square spans more columns than rows), its black
// made transparent, written as RGBA PNGs in the freedesktop icon theme's layout.
//   make_icon OUTDIR        writes OUTDIR/NxN/apps/mirkalon.png for each size
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "video/pictures.hpp"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// The emblem's box in the title (columns 73..244, rows 53..144), a margin round it, and the
// height in rows of a square as wide as kSpan columns on a 4:3 screen.
constexpr double kCentreX = 159.0, kCentreY = 99.0, kSpan = 184.0, kRowsPerColumn = 200.0 / 320.0 * 4.0 / 3.0;
constexpr int kSubsamples = 8;  // per side of each icon pixel

struct Rgba {
  unsigned char r, g, b, a;
};

// An icon pixel is the average of the picture under it: its cover is the share of lit samples,
// its colour theirs alone, so the emblem's edge fades out instead of darkening.
std::vector<Rgba> Icon(int size) {
  const std::uint8_t* palette = PicturePalette(TitlePicture);
  const std::uint8_t* pixels = PicturePixels(TitlePicture);
  const double step = kSpan / size;
  std::vector<Rgba> icon(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0;
      int lit = 0;
      for (int sy = 0; sy < kSubsamples; ++sy)
        for (int sx = 0; sx < kSubsamples; ++sx) {
          const double u = kCentreX - kSpan / 2 + (x + (sx + 0.5) / kSubsamples) * step;
          const double v = kCentreY + (-kSpan / 2 + (y + (sy + 0.5) / kSubsamples) * step) * kRowsPerColumn;
          const int px = static_cast<int>(u), py = static_cast<int>(v);
          if (px < 0 || px >= 320 || py < 0 || py >= 200) continue;
          const int index = pixels[py * 320 + px];
          if (index == 0) continue;
          // 6-bit DAC components to 8 bits.
          const auto eight = [](std::uint8_t c) { return (c << 2) | (c >> 4); };
          r += eight(palette[index * 3]), g += eight(palette[index * 3 + 1]), b += eight(palette[index * 3 + 2]);
          ++lit;
        }
      if (lit == 0) continue;
      icon[static_cast<std::size_t>(y) * size + x] = {
          static_cast<unsigned char>(r / lit + 0.5), static_cast<unsigned char>(g / lit + 0.5),
          static_cast<unsigned char>(b / lit + 0.5),
          static_cast<unsigned char>(255.0 * lit / (kSubsamples * kSubsamples) + 0.5)};
    }
  return icon;
}

bool WritePng(const std::filesystem::path& path, const std::vector<Rgba>& icon, int size) {
  const std::filesystem::path partial = path.string() + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(&icon[static_cast<std::size_t>(y) * size]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) return false;
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTDIR\n");
    return 2;
  }
  for (const int size : kSizes) {
    const std::filesystem::path folder =
        std::filesystem::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!WritePng(folder / "mirkalon.png", Icon(size), size)) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", (folder / "mirkalon.png").c_str());
      return 1;
    }
  }
  return 0;
}
