/*
 * Decides whether and how widely a list of modules is rendered at once, refuses lists whose runs
 * would write the same file, and formats the finished line and the progress bar. Nothing is
 * rendered here and no state is kept: the functions work from the options, the list and a
 * BatchState that the caller fills. Output names come from OptionsFor, the same function the
 * playlist checks use, so both see the same files.
 */
#include "host/kit/run/velmor_batch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "host/kit/run/velmor_playlist.hpp"

namespace host::velmor {

namespace {

namespace fs = std::filesystem;

bool Records(const host::HostOptions& options) { return !options.wavFile.empty() || !options.audioFile.empty(); }

// One spelling for each file, whatever way the name reaches it ("out/./a.flac", a link to out/).
std::string SameFileKey(const std::string& path) {
  // Outputs often do not exist yet, so weakly_canonical resolves links in the part of the path
  // that does and tidies the rest by its text. The error_code forms keep a failing lookup from
  // throwing; the key then falls back to the tidied text.
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal().string();
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return (ec ? absolute.lexically_normal() : canonical).string();
}

std::string Clock(double seconds) {
  // Rounds before splitting, so 59.6 s gives 1:00 and not 0:60. Minutes do not roll over into
  // hours: 3600 s gives 60:00.
  const long whole = std::lround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

unsigned BatchJobs(const host::HostOptions& options, unsigned cores, std::size_t modules) {
  // The clamp turns an unknown core count of 0 into 1 and holds the default to kMaxJobs.
  const unsigned asked = options.jobs.value_or(std::clamp(cores, 1u, host::HostOptions::kMaxJobs));
  // 8 jobs for 3 modules give 3; an empty list still gives 1.
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(asked, modules)));
}

bool RendersAsBatch(const host::HostOptions& options, std::size_t modules, unsigned jobs) {
  return Records(options) && !PlaysLive(options) && !options.info && modules > 1 && jobs > 1;
}

std::vector<std::string> OutputsOf(const host::HostOptions& options, const std::string& module) {
  const host::HostOptions own = OptionsFor(options, module);
  std::vector<std::string> outputs;
  for (const std::string* file : {&own.wavFile, &own.audioFile})
    if (!file->empty()) outputs.push_back(*file);
  return outputs;
}

std::optional<std::string> BatchProblem(const host::HostOptions& options, const std::vector<std::string>& modules) {
  if (options.jobs && *options.jobs > 1 && !Records(options))
    return "--jobs=" + std::to_string(*options.jobs) +
           " renders modules into files at once; playing them goes one after another (add --audio=DIR/ or "
           "--wav=DIR/, or leave --jobs out)";
  if (!Records(options) || modules.size() < 2) return std::nullopt;
  // Each file and the module whose run writes it; a second run writing it would replace the first's
  // (one after another) or race it (at once).
  std::map<std::string, const std::string*> writer;
  // The map holds pointers into `modules`, which stays unchanged here. Comparing addresses tells
  // one run's own two outputs from a module listed twice, where the names are equal but the
  // elements differ.
  for (const std::string& module : modules)
    for (const std::string& output : OutputsOf(options, module)) {
      const auto [at, fresh] = writer.emplace(SameFileKey(output), &module);
      if (fresh || at->second == &module) continue;  // one run's own captures are its own check
      if (*at->second == module) return module + " is in the list twice: its files would be written twice";
      return output + ": named for both " + *at->second + " and " + module +
             "; each module needs a file of its own (put them in folders of their own, or leave one out)";
    }
  return std::nullopt;
}

std::string FinishedLine(std::size_t done, std::size_t count, const std::vector<std::string>& outputs,
                         const std::string& module, double seconds) {
  std::string line = std::to_string(done) + "/" + std::to_string(count) + " ";
  for (std::size_t i = 0; i < outputs.size(); ++i) line += (i ? ", " : "") + outputs[i];
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  return line + " (" + module + ", " + time + ")";
}

std::string BatchBar(const BatchState& state, std::size_t width) {
  const std::size_t ended = state.finished + state.failed;
  std::string tail = "  " + std::to_string(ended) + "/" + std::to_string(state.count);
  if (state.running) tail += "  " + std::to_string(state.running) + " running";
  if (state.failed) tail += "  " + std::to_string(state.failed) + " failed";
  tail += "  " + Clock(state.seconds);
  // Too narrow for a bar: only the text, without its leading blanks. Past this test at least 3
  // cells remain, so the unsigned subtraction below cannot wrap.
  if (width <= tail.size() + 4) return tail.substr(tail.find_first_not_of(' '));
  const std::size_t cells = std::min<std::size_t>(width - tail.size() - 2, 40);
  // Failed modules count as done, so the bar can fill up. With 6 finished, 1 failed, 3 running at
  // a summed 1.5 and 15 in the list, done is 8.5, the share 0.567, and 22 of 40 cells are filled.
  const double done = static_cast<double>(ended) + std::clamp(state.runningShare, 0.0, static_cast<double>(state.running));
  // An empty list shows a full bar instead of dividing by zero. The cap at 1 keeps `full` from
  // exceeding `cells` below.
  const double share = state.count ? std::min(1.0, done / static_cast<double>(state.count)) : 1.0;
  const auto full = static_cast<std::size_t>(share * static_cast<double>(cells));
  return "[" + std::string(full, '#') + std::string(cells - full, '.') + "]" + tail;
}

}  // namespace host::velmor
