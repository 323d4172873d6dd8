// Where the intro finds its own song when the user names no DOS directory and the current one
// holds none: the installed copy (share/mirkalon beside the executable's bin/, so a moved prefix
// still works, then the prefix the build was made for) or, run from a build tree, the project's
// assets/. An explicit --dos-dir or --music is never second-guessed.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/options/options.hpp"

namespace host {

// The name the intro opens, matched as DOS matches names: whatever the case.
inline constexpr const char* kSongFileName = "mirkalon.dat";

// Whether `folder` holds the song under any case of its name, as the DOS side would find it.
bool HoldsSong(const std::filesystem::path& folder);

// The folders that may hold the installed song, best first, for the executable at `executable`.
std::vector<std::filesystem::path> SongFolders(const std::filesystem::path& executable);

// The folder to run the intro in instead of `current`, or nothing: when the options name a DOS
// directory or a music file, when `current` holds the song, or when no candidate holds it.
std::optional<std::filesystem::path> OwnSongFolder(const HostOptions& options, const std::filesystem::path& current,
                                                   const std::vector<std::filesystem::path>& candidates);

// The running program's own file (/proc/self/exe), or empty when it cannot be told.
std::filesystem::path RunningExecutable();

// The one line that says where the intro runs instead.
std::string OwnSongNote(const std::string& programName, const std::filesystem::path& folder);

}  // namespace host
