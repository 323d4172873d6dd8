// velmor's batch on the native host: modules rendered into files several at once (see
// velmor_batch.cpp).
#pragma once
#include <string>
#include <vector>

#include "host/kit/options/options.hpp"

namespace host::velmor {

// The cores this process may run on (its CPU affinity), at least 1.
unsigned HostCores();

// Renders `modules` (a list the kit has checked, BatchProblem included) into their files, `jobs`
// at a time, each as one-at-a-time would, byte for byte. A line on standard output for each
// module whose files are complete, as it finishes; a module that fails is named with its reason
// on standard error and the others go on. A progress bar on standard error when it is a
// terminal. Returns 0 when every module's files were written, else 1.
int RenderBatch(const host::CommandLine& line, const std::vector<std::string>& modules, unsigned jobs);

}  // namespace host::velmor
