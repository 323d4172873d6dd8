// The intro's music: instruments, patterns and order list.
#pragma once

#include "mod_file.hpp"

namespace compose {

ModuleData BuildSong();

}  // namespace compose
