// velmor's batch: several modules rendered into files at once, each on a PC of its own. What any
// front end needs to decide on one and to show it: how many run at once, whether a list is a
// batch, the refusals made before any module runs, the line for each file that is finished and
// the progress bar.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/options/options.hpp"

namespace host::velmor {

// How many modules render at once: --jobs, else one per core (`cores`, 0 when unknown), never
// more than there are modules, never fewer than one.
unsigned BatchJobs(const host::HostOptions& options, unsigned cores, std::size_t modules);

// Whether the list renders as a batch: into files (not --info), more than one module, more than
// one at once. (--jobs=1 keeps one after another, each with its progress line.)
bool RendersAsBatch(const host::HostOptions& options, std::size_t modules, unsigned jobs);

// The files the run of `module` writes (--wav's, --audio's, with its name put in), in that order.
std::vector<std::string> OutputsOf(const host::HostOptions& options, const std::string& module);

// Why the list cannot be rendered with these options, checked before any module runs (one line
// without the program's name), or nothing: --jobs above one with no file to write, or two runs
// of the list that would write one file (two modules of one name from two folders, a module
// named twice, a --wav of one that is the --audio of another).
std::optional<std::string> BatchProblem(const host::HostOptions& options, const std::vector<std::string>& modules);

// "3/15 out/tune.flac (musics/tune.mod, 0.42 s)": the line for a module whose files are
// complete, the `done`th to finish of `count`, after `seconds` of rendering.
std::string FinishedLine(std::size_t done, std::size_t count, const std::vector<std::string>& outputs,
                         const std::string& module, double seconds);

// Where a batch is, for its bar.
struct BatchState {
  std::size_t count = 0;     // modules in the list
  std::size_t finished = 0;  // rendered, their files complete
  std::size_t failed = 0;    // ended without their files
  std::size_t running = 0;   // being rendered now
  double runningShare = 0;   // the part of the running ones done, summed (0..running)
  double seconds = 0;        // since the batch began
};

// "[#########.........]  7/15  3 running  1 failed  0:04", at most `width` columns, filled by the
// modules ended and the parts of those running.
std::string BatchBar(const BatchState& state, std::size_t width);

}  // namespace host::velmor
