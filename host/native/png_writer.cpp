/*
 * Encodes 32-bit pixels as an RGB PNG through libpng, row by row into an OutputFile. WritePng()
 * opens the output, lets Encode() fill it and then commits, keeps or abandons it. libpng reports
 * errors by a long jump back into Encode(), and the reason travels beside it in the string that
 * Failure points to.
 */
#include "host/native/png_writer.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <numeric>

#include "host/kit/files/output_file.hpp"

namespace host {

namespace {

struct Failure {
  std::string* error;
};

extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  // The first reason wins: OnPngWrite() stores the system's message before raising "write error",
  // which must not replace it.
  if (failure->error && failure->error->empty()) *failure->error = message;
  // libpng does not allow an error handler to return, so control leaves by the jump.
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

extern "C" void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<OutputFile*>(png_get_io_ptr(png));
  if (out->write(data, length)) return;
  auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
  if (failure->error) *failure->error = std::strerror(errno);
  png_error(png, "write error");
}

extern "C" void OnPngFlush(png_structp) {}

// The encoding proper, apart so that nothing it changes lives across the error jump.
bool Encode(png_structp png, png_infop info, OutputFile& out, const std::uint32_t* pixels, int width, int height,
            const PngOptions& options, std::vector<std::uint8_t>& row) {
  // Errors raised by the calls below land here a second time, with a nonzero value. The row buffer
  // belongs to the caller, so the jump skips no destructor of it.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &out, OnPngWrite, OnPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (options.aspect) png_set_pHYs(png, info, options.aspect->x, options.aspect->y, PNG_RESOLUTION_UNKNOWN);
  // Fast trades size for time: the lightest compression, and one fixed filter instead of a choice
  // made for each row.
  if (options.fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  } else {
    png_set_compression_level(png, 9);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = pixels + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // The top byte is dropped: 0x00123456 becomes the bytes 12, 34, 56 in hexadecimal.
      row[3 * x] = static_cast<std::uint8_t>(in[x] >> 16);
      row[3 * x + 1] = static_cast<std::uint8_t>(in[x] >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(in[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool WritePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height, std::string* error,
              const PngOptions& options) {
  OutputFile out;
  OutputOptions how;
  // An exclusive write must not replace an existing file.
  how.replace = !options.exclusive;
  std::string why;
  if (!out.open(file, &why, how)) {
    if (error) *error = why;
    return false;
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  // OnPngError() fills only an empty string, so it has to start out empty.
  why.clear();
  Failure failure{&why};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && Encode(png, info, out, pixels, width, height, options, row);
  // A struct that could not be created may leave no message, and the caller is still owed a
  // reason.
  if (!ok && why.empty()) why = "cannot encode the PNG";
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // What could not be written whole never takes the target's place.
  if (ok && options.incomplete) {
    std::filesystem::path kept;
    ok = out.keepIncomplete(&kept, &why);
    if (options.keptAs) *options.keptAs = kept;
  } else if (ok) {
    ok = out.commit(&why);
    // Reported only once the commit has succeeded, as the file has its final name only then.
    if (ok && options.keptAs) *options.keptAs = file;
  } else
    out.abandon();
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace host
