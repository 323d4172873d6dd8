// The PNG side of the painter: one fixed set of writer settings, so the same picture always
// gives the same bytes.
#include <png.h>

#include <cstdio>
#include <memory>

#include "picture.hpp"

namespace paint {

namespace {

// A 6-bit DAC value widened to 8 bits so that v8 >> 2 gives it back and 63 becomes 255.
png_byte Widen(std::uint8_t v) { return static_cast<png_byte>((v << 2) | (v >> 4)); }

// Lets unique_ptr close the file on each return path; it skips the deleter when fopen gave null.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture, std::string& error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return false;
  }
  // An error in the libpng calls below jumps back here, with setjmp now returning nonzero. The
  // file is opened before this point, so its owner still closes it on this return.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "libpng failed while writing " + path;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color plte[256];
  for (int i = 0; i < 256; ++i)
    plte[i] = png_color{Widen(picture.palette[i].r), Widen(picture.palette[i].g), Widen(picture.palette[i].b)};
  png_set_PLTE(png, info, plte, 256);
  // Fixed settings rather than libpng's defaults, which may change between versions.
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 8);
  png_set_compression_strategy(png, 0);
  png_set_compression_window_bits(png, 15);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) png_write_row(png, const_cast<png_bytep>(&picture.pixels[y * kWidth]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Pushes out stdio's buffered bytes so that a full disk is reported here; the closer ignores
  // what fclose returns.
  if (std::fflush(file.get()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Needs at least two stops in ascending t; a t outside them takes the nearest end's colour. With
// the marble's stops, t = 0.5 falls between 0.35 and 0.70, so k = 0.15 / 0.35 = 0.43 and the
// result is (3, 8, 22).
Rgb RampColour(const std::vector<Stop>& stops, double t) {
  t = std::clamp(t, stops.front().t, stops.back().t);
  std::size_t i = 1;
  while (i + 1 < stops.size() && stops[i].t < t) ++i;
  const Stop& a = stops[i - 1];
  const Stop& b = stops[i];
  const double k = b.t > a.t ? (t - a.t) / (b.t - a.t) : 0.0;
  auto mix = [k](double u, double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(u + (v - u) * k), 0L, 63L));
  };
  return Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// Both ends are inclusive: for entries 1..18, entry 1 gets 0/17 and entry 18 gets 17/17. A
// one-entry range uses t = 0, which avoids 0/0.
void FillRamp(IndexedPicture& picture, int first, int last, const std::vector<Stop>& stops) {
  for (int i = first; i <= last; ++i)
    picture.palette[i] = RampColour(stops, last > first ? double(i - first) / (last - first) : 0.0);
}

}  // namespace paint
