// The programs' manual pages, mirkalon(6) and velmor(1), written in roff from the same option
// and key tables as --help, so the two never tell different stories.
#pragma once
#include <string>
#include <string_view>

#include "host/kit/options/options.hpp"

namespace host {

// The page in man(7) markup: NAME, SYNOPSIS, DESCRIPTION, OPTIONS (the host's, then the DOS
// side's), KEYS, FILES, EXIT STATUS, EXAMPLES, SEE ALSO. `dataDir` is where the song is
// installed (such as /usr/share/mirkalon).
std::string ManPage(Program program, std::string_view version, std::string_view dataDir);

}  // namespace host
