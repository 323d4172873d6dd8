// The name the DOS program opens a module under, for every front end that plays one.
#pragma once
#include <filesystem>
#include <string>

namespace host::velmor {

// The file's own name when DOS can spell it (printable ASCII without spaces, at most 64
// characters), else SONG.MOD.
std::string DosNameFor(const std::filesystem::path& file);

}  // namespace host::velmor
