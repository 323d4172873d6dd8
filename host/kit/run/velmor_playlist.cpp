/*
 * Turns command-line arguments into a list of modules and settles how that list is played.
 * TakeModules pulls the modules out, PlaylistProblem refuses combinations that cannot work,
 * PrepareModule reads and checks a module, and PlayOrder and NextModule decide what follows what.
 * Refusals come back as text for the caller to show, and no state is kept between calls.
 */
#include "host/kit/run/velmor_playlist.hpp"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <span>

#include "host/kit/modules/dos_name.hpp"
#include "host/kit/modules/module_format.hpp"

namespace host::velmor {

std::vector<std::string> TakeModules(std::vector<std::string>& dosArguments) {
  std::vector<std::string> modules;
  for (auto it = dosArguments.begin(); it != dosArguments.end();) {
    const std::string& arg = *it;
    std::error_code ec;
    // The search starts at 1 to pass over a leading slash: "/music/a.mod" counts as a path at
    // once, while "/d3" has neither a second slash nor a dot and is a module only if such a file
    // exists.
    const bool path = arg.find('/', 1) != std::string::npos || arg.find('.') != std::string::npos;
    if (!arg.empty() && arg[0] != '-' && (arg[0] != '/' || path || std::filesystem::exists(arg, ec))) {
      // Copied before the erase, since `arg` refers to the very element that is removed.
      modules.push_back(arg);
      it = dosArguments.erase(it);
    } else {
      ++it;
    }
  }
  return modules;
}

bool PlaysLive(const host::HostOptions& options) {
  return !options.headless && options.wavFile.empty() && options.audioFile.empty();
}

host::HostOptions OptionsFor(const host::HostOptions& options, const std::string& module) {
  host::HostOptions own = options;
  // Works on a copy, so the caller's patterns stay intact for the next module.
  host::PutInRecordingNames(own, module);
  return own;
}

std::optional<std::string> PlaylistProblem(const host::HostOptions& options, const std::vector<std::string>& modules,
                                           const host::OutputChecks& checks) {
  // Has to be tested here: the loops below find nothing wrong with an empty list.
  if (modules.empty()) return "no module named (see --help)";
  if (options.info && (!options.wavFile.empty() || !options.audioFile.empty()))
    return "--info plays nothing, so it records nothing: leave out --wav and --audio";
  if (options.loop && !PlaysLive(options) && !options.until)
    return "--loop without a listener never ends: add --until=SECONDS";
  if (options.repeat && !PlaysLive(options) && !options.info)
    return "--repeat without a listener never ends: it plays the list again and again";
  // One file would be named for several modules.
  for (const auto& [option, pattern] :
       {std::pair<const char*, const std::string&>{"--wav", options.wavFile}, {"--audio", options.audioFile}})
    if (!pattern.empty() && modules.size() > 1 && !host::IsRecordingPattern(pattern))
      return std::string(option) + "=" + pattern + ": one file for several modules; use " + option +
             "=DIR/ or a name with %n (see --help)";
  // Each module's own names are checked, once the module's name is put in.
  for (const std::string& played : modules)
    if (auto problem = host::CheckHostPaths(OptionsFor(options, played), checks)) return problem;
  // No recording may be written over a module of the list, before or after it plays.
  for (const std::string& played : modules)
    for (const std::string& module : modules)
      if (auto same = host::OutputIsInput(OptionsFor(options, played), module)) return same;
  return std::nullopt;
}

std::optional<ModuleOnPc> PrepareModule(const std::string& module, std::string& why) {
  std::optional<ModuleSnapshot> snapshot = ModuleSnapshot::Take(module, why);
  if (!snapshot) return std::nullopt;
  const std::vector<std::uint8_t>& bytes = snapshot->bytes();
  // Looks at the snapshot's own bytes, so what is checked is what the PC gets. The min keeps the
  // span inside a file shorter than kFormatHeadBytes.
  if (const auto format = RecogniseForeignFormat(std::span(bytes.data(), std::min(bytes.size(), kFormatHeadBytes)))) {
    why = ForeignFormatLine(*format);
    return std::nullopt;
  }
  // `bytes` refers into the snapshot and must not be used after this move.
  return ModuleOnPc{std::move(*snapshot), DosNameFor(module)};
}

std::optional<std::size_t> NextModule(std::size_t current, Next next, std::size_t count, bool repeat) {
  if (count == 0) return std::nullopt;
  switch (next) {
    case Next::stop: return std::nullopt;
    // Going back from the first of 3 gives number 2 with repeat; without it the first is chosen
    // again, and the list does not end.
    case Next::previous: return current > 0 ? current - 1 : repeat ? count - 1 : 0;
    case Next::following: break;
  }
  if (current + 1 < count) return current + 1;
  return repeat ? std::optional<std::size_t>(0) : std::nullopt;
}

std::vector<std::size_t> PlayOrder(std::size_t count, std::optional<std::uint64_t> seed) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (!seed) return order;
  // std::shuffle's draws differ between standard libraries; this one is the same everywhere.
  std::mt19937_64 random(*seed);
  // Fills places from the last down to the second, swapping in one of the first i entries,
  // possibly the one already there. Changing the direction or the number of draws would change the
  // order an existing seed gives.
  for (std::size_t i = count; i > 1; --i) {
    // An unbiased draw from 0..i-1: values past the last whole multiple of i are drawn again.
    const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % i + 1) % i;
    std::uint64_t r;
    do r = random();
    while (r > limit);
    std::swap(order[i - 1], order[static_cast<std::size_t>(r % i)]);
  }
  return order;
}

}  // namespace host::velmor
