// What is wrong with the intro's music file when the intro could not load it, said by the
// file's bytes: missing, empty, shorter than a module's header, or plainly something else.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "host/kit/options/options.hpp"

namespace host {

// The bytes a MOD module's header takes, up to its signature.
constexpr std::uint64_t kModHeaderBytes = 1084;

// One line about the music the options give the intro ("notes.txt: this is a text file, not a
// MOD module"); `exitCode` 100 is the DOS read error a file shorter than its header meets.
std::string MusicProblem(const HostOptions& options, int exitCode);

}  // namespace host
