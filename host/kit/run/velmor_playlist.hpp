// velmor's list of modules, for every front end that plays them: which arguments are modules,
// whether the list can be played with the options given, each module's own options (its
// recordings' names), how a module gets onto the emulated PC (read once, checked by its bytes,
// under its DOS name), and which module comes after one that ended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/modules/module_file.hpp"
#include "host/kit/options/options.hpp"

namespace host::velmor {

// The DOS arguments that are no option name modules on the host, in order, and are taken out;
// one that begins with "/" is a host path when such a file exists, else a DOS option such as
// /d3. The others stay DOS arguments.
std::vector<std::string> TakeModules(std::vector<std::string>& dosArguments);

// Whether someone listens: no --headless and no recording.
bool PlaysLive(const host::HostOptions& options);

// Why the list cannot be played with these options (one line without the program's name), or
// nothing: no module, --info with a recording, --loop or --repeat with no one to hear its end, one recording for several modules, an
// output that cannot be made (by the writers' `checks`) or that is one of the modules.
std::optional<std::string> PlaylistProblem(const host::HostOptions& options, const std::vector<std::string>& modules,
                                           const host::OutputChecks& checks);

// The options of `module`'s run: its name put into the recordings' patterns.
host::HostOptions OptionsFor(const host::HostOptions& options, const std::string& module);

// A module read and checked, as the emulated PC will find it.
struct ModuleOnPc {
  ModuleSnapshot snapshot;
  std::string dosName;  // the name the DOS program opens it by
};
// Reads `module` once and refuses another kind of file by its bytes; nothing, with the reason in
// `why` (without the module's name), when it cannot be played.
std::optional<ModuleOnPc> PrepareModule(const std::string& module, std::string& why);

// What ends one module's run, for the list.
enum class Next { following, previous, stop };
// The module to play after number `current` ended with `next`; nothing: the list is over.
// `repeat`: the first follows the last.
std::optional<std::size_t> NextModule(std::size_t current, Next next, std::size_t count, bool repeat = false);

// The order a list of `count` modules plays in: as given, or shuffled by `seed` (a Fisher-Yates
// shuffle on a 64-bit Mersenne twister, so one seed gives one order on every build).
std::vector<std::size_t> PlayOrder(std::size_t count, std::optional<std::uint64_t> seed);

}  // namespace host::velmor
