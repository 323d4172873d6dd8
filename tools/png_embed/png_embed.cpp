// png_embed: turns a 320x200 indexed PNG into C++ source that defines one embedded picture,
// a 768-byte palette of 6-bit components (each PLTE byte shifted right by two) followed by the
// 64000 pixel indices, as the intro carries it.
//   png_embed <picture.png> <symbol> <output.cpp>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 200;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the picture into `data` (palette then pixels); false with a reason in `error`.
bool ReadPicture(const std::string& path, std::vector<unsigned char>& data, std::string& error) {
  // The owner closes the file on every return below, so the error paths only have to free libpng's
  // structs.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open it";
    return false;
  }
  png_byte signature[8];
  // This consumes the eight signature bytes, which is why png_set_sig_bytes(png, 8) must come
  // before png_read_info.
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "libpng could not start";
    return false;
  }
  // With no error callback given, libpng reports bad data by jumping back here, so this must be
  // set before the first read.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "damaged PNG data";
    return false;
  }
  png_init_io(png, file.get());
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  const int interlace = png_get_interlace_type(png, info);
  png_colorp plte = nullptr;
  int entries = 0;
  // The size must match exactly because the rows below are fixed 320-byte slices of the output.
  // plte points into libpng's own storage and lasts only until the structs are destroyed.
  if (width != kWidth || height != kHeight || colourType != PNG_COLOR_TYPE_PALETTE ||
      !png_get_PLTE(png, info, &plte, &entries)) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "must be a 320x200 indexed-colour PNG (got " + std::to_string(width) + "x" + std::to_string(height) +
            (colourType == PNG_COLOR_TYPE_PALETTE ? ", indexed" : ", not indexed") + ")";
    return false;
  }
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_set_packing(png);  // 1, 2 and 4-bit indices become one byte each
  // Transformations take effect here, so interlace handling and packing have to be requested
  // first.
  png_read_update_info(png, info);

  data.assign(768 + kWidth * kHeight, 0);
  // Entries the PLTE leaves out stay black.
  for (int i = 0; i < entries && i < 256; ++i) {
    // A byte of 255 becomes 63 and 128 becomes 32; entry 2 fills bytes 6 to 8.
    data[3 * i] = plte[i].red >> 2;
    data[3 * i + 1] = plte[i].green >> 2;
    data[3 * i + 2] = plte[i].blue >> 2;
  }
  std::vector<png_bytep> rows(kHeight);
  // libpng writes straight into data, so it must not be resized before the read ends: row 1 starts
  // at 768 + 320 = 1088 and row 199 at 64448, ending at 64768.
  for (int y = 0; y < kHeight; ++y) rows[y] = &data[768 + y * kWidth];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // An index is valid below entries: with 86 entries, 85 passes and 86 is refused.
  for (int i = 768; i < static_cast<int>(data.size()); ++i)
    if (data[i] >= entries) {
      error = "pixel " + std::to_string(i - 768) + " uses index " + std::to_string(data[i]) + ", beyond the " +
              std::to_string(entries) + "-entry palette";
      return false;
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: png_embed <picture.png> <symbol> <output.cpp>\n");
    return 2;
  }
  const std::string input = argv[1], symbol = argv[2], output = argv[3];
  std::vector<unsigned char> data;
  std::string error;
  if (!ReadPicture(input, data, error)) {
    std::fprintf(stderr, "png_embed: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  std::string text;
  text.reserve(data.size() * 4 + 512);
  text += "// Made by png_embed from " + input + "; edit the PNG, not this file.\n";
  text += "#include \"video/pictures.hpp\"\n\n";
  text += "alignas(16) const std::uint8_t " + symbol + "[PictureDataBytes] = {\n";
  for (std::size_t i = 0; i < data.size(); ++i) {
    text += std::to_string(data[i]);
    // The 64768 bytes make exactly 2024 lines of 32; the trailing comma is legal in an
    // initialiser.
    text += (i % 32 == 31 || i + 1 == data.size()) ? ",\n" : ",";
  }
  text += "};\n";
  std::ofstream out(output, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so the test after it sees late write errors as well as a failed
  // open.
  out.close();
  if (!out) {
    std::fprintf(stderr, "png_embed: cannot write %s\n", output.c_str());
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
