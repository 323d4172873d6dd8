// velmor's native front end (see velmor.cpp).
#pragma once
#include <string>
#include <vector>

#include "host/kit/options/options.hpp"

namespace host::velmor {

// Plays `modules` (a list the kit has checked) with the options of `line`; returns the worst of
// their exit codes: 1 when a module could not be played whole, 2 when an output could not be made.
int PlayList(const host::CommandLine& line, const std::vector<std::string>& modules);

}  // namespace host::velmor
