/*
 * Passes on the last component of a path unchanged, or a fixed name when that component is
 * unsuitable.
 */
#include "host/kit/modules/dos_name.hpp"

namespace host::velmor {

std::string DosNameFor(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  bool spelled = !name.empty() && name.size() <= 64;
  // Bytes above 127 fail whether char is signed (negative) or unsigned.
  for (char c : name) spelled = spelled && c > ' ' && c < 127;
  return spelled ? name : "SONG.MOD";
}

}  // namespace host::velmor
