// The host's command line. Arguments that begin with "--" are host options and never reach DOS;
// a lone "--" passes everything after it to DOS verbatim; every other argument is part of the
// DOS command line, in order. DOS options are found by substring, so a host option such as
// --audio=/data/x must not leak through: an unknown "--" option is refused, never passed on.
// One table describes the host options; it drives both the parser and --help.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/machine.hpp"

namespace host {

struct Screenshot {
  pc::Tick at = 0;  // emulated time
  std::string file;
};

struct HostOptions {
  std::string programName = "mirkalon";  // not an option: how notes name the program
  bool help = false;
  bool headless = false;
  bool exitOnEnd = false;
  std::optional<pc::Tick> until;     // stop the emulated PC at this emulated time
  std::vector<pc::Tick> keyAt;       // scripted key presses, emulated time
  std::vector<Screenshot> screenshots;
  std::string framesDir;             // empty: no frames
  std::string wavFile;               // empty: no recording
  std::string dosDir;                // empty: the host's current directory
  std::string musicFile;             // empty: none mapped
  std::optional<std::uint32_t> memoryKiB;
  std::uint64_t videoBusBytesPerSecond = 0;  // 0: one 64000-byte screen per display refresh
  pc::CardConfig card;
};

struct CommandLine {
  HostOptions host;
  std::vector<std::string> dosArguments;
  std::string error;  // one line naming the offending argument; empty when the line is good
  bool ok() const { return error.empty(); }
};

// Parses the arguments after the program name.
CommandLine ParseCommandLine(std::span<const std::string> arguments);
CommandLine ParseCommandLine(int argc, char** argv);

// Checks what the options name on the host: the DOS directory exists, the music file can be
// read, the output folders and files can be created. Returns one line naming the first problem.
std::optional<std::string> CheckHostPaths(const HostOptions& options);

// The machine the options describe, with the DOS command line.
pc::MachineConfig MachineConfigFor(const CommandLine& line);

// The --help text: the host options from the table, then the options the program reads.
std::string HelpText(std::string_view program);

// "SECONDS" as emulated time: a non-negative decimal number, to the nanosecond.
std::optional<pc::Tick> ParseSeconds(std::string_view text);
// Emulated time as seconds with three decimals, for messages.
std::string SecondsText(pc::Tick t);

}  // namespace host
