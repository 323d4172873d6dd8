// velmor's native front end (see velmor.cpp).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/kit/options/options.hpp"
#include "startup/velmor.hpp"

namespace host::velmor {

// Plays `modules` (a list the kit has checked) with the options of `line`; returns the worst of
// their exit codes: 1 when a module could not be played whole, 2 when an output could not be made.
// `report`, when set, has each row's progress as well (a batch's worker hands it on).
using ProgressReport = std::function<void(const VelmorProgress&)>;
int PlayList(const host::CommandLine& line, const std::vector<std::string>& modules,
             const ProgressReport& report = {});

}  // namespace host::velmor
