#include "host/native/own_data.hpp"

#include <strings.h>

#include <system_error>

// Set by the build: the data folder relative to the binaries' folder and in full, the build
// folder the programs are made in and the source tree's assets beside it.
#ifndef MIRKALON_DATA_FROM_BIN
#error "MIRKALON_DATA_FROM_BIN must be defined by the build"
#endif

namespace host {

namespace fs = std::filesystem;

bool HoldsSong(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (::strcasecmp(name.c_str(), kSongFileName) == 0 && fs::is_regular_file(it->path(), ec)) return true;
  }
  return false;
}

std::vector<fs::path> SongFolders(const fs::path& executable) {
  std::vector<fs::path> folders;
  if (!executable.empty()) {
    const fs::path bin = executable.parent_path();
    folders.push_back((bin / MIRKALON_DATA_FROM_BIN).lexically_normal());
    // A build tree's programs take the project's own song.
    std::error_code ec;
    if (fs::equivalent(bin, MIRKALON_BUILD_DIR, ec)) folders.emplace_back(MIRKALON_SOURCE_DATA_DIR);
  }
  folders.emplace_back(MIRKALON_INSTALLED_DATA_DIR);
  return folders;
}

std::optional<fs::path> OwnSongFolder(const HostOptions& options, const fs::path& current,
                                      const std::vector<fs::path>& candidates) {
  if (!options.dosDir.empty() || !options.musicFile.empty() || HoldsSong(current)) return std::nullopt;
  for (const fs::path& folder : candidates)
    if (HoldsSong(folder)) return folder;
  return std::nullopt;
}

fs::path RunningExecutable() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

std::string OwnSongNote(const std::string& programName, const fs::path& folder) {
  return programName + ": no " + kSongFileName + " here; running in " + folder.string();
}

}  // namespace host
