// PNG files of rendered frames, shared by the frame folder, the screenshots and the captures.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/picture/picture_file.hpp"

namespace host {

// Writes width x height pixels of 0x00RRGGBB as an 8-bit RGB PNG. Returns false (with the
// reason in `error`) when the file cannot be written.
bool WritePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height,
              std::string* error = nullptr, const PngOptions& options = {});

}  // namespace host
