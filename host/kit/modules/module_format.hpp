// What a file's first bytes say it is, when that is something velmor does not play: the other
// trackers' module formats by their signatures, MOD kinds of other channel counts, and files that
// are plainly no module (sound, pictures, archives, text). A file with no signature of its own may
// be a 15-instrument MOD and is left to the loader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "player/mod_layout.hpp"

namespace host::velmor {

// The bytes a look needs: a 31-instrument MOD's signature ends here.
constexpr std::size_t kFormatHeadBytes = SignatureEnd;

struct ForeignFormat {
  std::string what;  // "an XM module"
  std::string hint;  // what velmor plays instead
};

// The file's kind from its first bytes (up to kFormatHeadBytes, fewer for a short file), or
// nothing when it may be a MOD velmor plays.
std::optional<ForeignFormat> RecogniseForeignFormat(std::span<const std::uint8_t> head);

// "this is an XM module; velmor plays MOD files".
std::string ForeignFormatLine(const ForeignFormat& format);

}  // namespace host::velmor
