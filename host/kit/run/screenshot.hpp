// Screenshots as files: the screen's own pixels with their shape in the PNG (320x200 with
// pixels 1.2 times as tall as wide, or the 720x400 text screen), or a 1600x1200 copy that shows
// the picture at 4:3 (320x200 exactly, each pixel 5x6; the text screen sharply scaled). And the
// names of the files the capture keys make: never one that exists.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/kit/run/sinks.hpp"

namespace host {

constexpr int kLargeScreenshotWidth = 1600, kLargeScreenshotHeight = 1200;

struct ScreenshotFile {
  bool large = false;
  bool exclusive = false;  // fail rather than replace an existing file
  bool incomplete = false;  // taken after its time: beside a file that was there, never over it
  std::filesystem::path* keptAs = nullptr;  // where it went
};

// Writes the screenshot through the sinks' PNG writer.
bool WriteScreenshot(FileSinks& sinks, const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height,
                     const ScreenshotFile& how, std::string* error = nullptr);

// "<dir>/<program>_NNN<suffix>", numbered one past the highest number already there for this
// suffix; the folder is made when missing. Nothing, with the reason, when it cannot be made.
std::optional<std::filesystem::path> NextCaptureFile(const std::filesystem::path& dir, std::string_view program,
                                                     std::string_view suffix, std::string* error = nullptr);

}  // namespace host
