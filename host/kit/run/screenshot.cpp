/*
 * Writes a picture as a PNG, either at its own size with the pixel aspect AspectOn4x3 gives or
 * scaled to the large size with square pixels, and finds the next free numbered name in a capture
 * folder.
 */
#include "host/kit/run/screenshot.hpp"

#include <charconv>
#include <cstdio>
#include <system_error>
#include <vector>

#include "host/kit/picture/picture_scaler.hpp"

namespace host {

bool WriteScreenshot(FileSinks& sinks, const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height,
                     const ScreenshotFile& how, std::string* error) {
  PngOptions png;
  png.fast = false;
  png.exclusive = how.exclusive;
  png.incomplete = how.incomplete;
  png.keptAs = how.keptAs;
  if (!how.large) {
    png.aspect = AspectOn4x3(width, height);
    return sinks.writePng(file, pixels, width, height, error, png);
  }
  std::vector<std::uint32_t> large(static_cast<std::size_t>(kLargeScreenshotWidth) * kLargeScreenshotHeight);
  PictureScaler scaler;
  scaler.scale(pixels, width, height, large.data(), kLargeScreenshotWidth, kLargeScreenshotHeight,
               kLargeScreenshotWidth);
  png.aspect = PixelAspect{1, 1};
  return sinks.writePng(file, large.data(), kLargeScreenshotWidth, kLargeScreenshotHeight, error, png);
}

std::optional<std::filesystem::path> NextCaptureFile(const std::filesystem::path& dir, std::string_view program,
                                                     std::string_view suffix, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The folder's presence decides, not the result of creating it, so one that was already there
  // passes.
  if (!std::filesystem::is_directory(dir, ec)) {
    if (error) *error = "cannot make the folder " + dir.string();
    return std::nullopt;
  }
  const std::string prefix = std::string(program) + "_";
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The length test demands at least one character between prefix and suffix, and keeps the
    // subtraction below from wrapping when the two overlap in a short name.
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size()) continue;
    const std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
    int n = 0;
    const auto [end, bad] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole middle must be a number that fits an int: "007" counts as 7, while "7b" is passed
    // over.
    if (bad == std::errc{} && end == digits.data() + digits.size() && n > highest) highest = n;
  }
  // Numbering goes on from the highest, so gaps stay unfilled: 001 and 005 give 006, and 999 gives
  // 1000.
  for (int n = highest + 1;; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", n);
    const std::filesystem::path file = dir / (prefix + number + std::string(suffix));
    if (!std::filesystem::exists(file, ec)) return file;
  }
}

}  // namespace host
