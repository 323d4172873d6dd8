// The velmor executable: the intro's module player on the emulated PC. It plays a module live
// through the speakers, or renders it into a WAV file as fast as the host computes, with a
// progress line on a terminal and an optional line per row.
//
//   velmor [options] MODULE [DOS options]
//
// The module file is shown to the DOS program under its own name, or as SONG.MOD when that is no
// DOS name. The options are rows of the host's option table; what they ask of the player reaches
// it as VelmorSettings, and the DOS command line holds the player's own sound options.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/live/live_clock.hpp"
#include "host/options/options.hpp"
#include "host/run/session.hpp"
#include "startup/velmor.hpp"

namespace {

constexpr const char* ProgramName = "velmor";

// The name the DOS program opens the module under: the file's own name when DOS can spell it.
std::string DosNameFor(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  bool spelled = !name.empty() && name.size() <= 64;
  for (char c : name) spelled = spelled && c > ' ' && c < 127;
  return spelled ? name : "SONG.MOD";
}

// The first DOS argument that is no option names the module on the host; one that begins with
// "/" is a host path when such a file exists, else a DOS option such as /d3. The others stay DOS
// arguments.
std::optional<std::string> TakeModule(std::vector<std::string>& dosArguments) {
  for (auto it = dosArguments.begin(); it != dosArguments.end(); ++it) {
    const std::string& arg = *it;
    std::error_code ec;
    const bool path = arg.find('/', 1) != std::string::npos || arg.find('.') != std::string::npos;
    if (!arg.empty() && arg[0] != '-' && (arg[0] != '/' || path || std::filesystem::exists(arg, ec))) {
      std::string module = arg;
      dosArguments.erase(it);
      return module;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  host::CommandLine line = host::ParseCommandLine(argc, argv, host::Program::velmor);
  line.host.programName = ProgramName;
  if (!line.ok()) {
    std::cerr << ProgramName << ": " << line.error << '\n';
    return 2;
  }
  if (line.host.help) {
    std::cout << host::HelpText(host::Program::velmor);
    return 0;
  }
  const std::optional<std::string> module = TakeModule(line.dosArguments);
  if (!module) {
    std::cerr << ProgramName << ": no module named (see --help)\n";
    return 2;
  }
  {
    std::ifstream probe(*module, std::ios::binary);
    if (!probe) {
      std::cerr << ProgramName << ": cannot open " << *module << ": " << std::strerror(errno) << '\n';
      return 1;
    }
  }
  const bool live = !line.host.headless && line.host.wavFile.empty();
  if (line.host.loop && !live && !line.host.until) {
    std::cerr << ProgramName << ": --loop without a listener never ends: add --until=SECONDS\n";
    return 2;
  }
  if (const auto problem = host::CheckHostPaths(line.host)) {
    std::cerr << ProgramName << ": " << *problem << '\n';
    return 2;
  }

  pc::MachineConfig config = host::MachineConfigFor(line, live);
  config.mappedFile = *module;
  config.mappedFileName = DosNameFor(*module);
  pc::Machine machine(config);
  host::Session session(machine, line.host, std::cout, std::cerr);
  // The recording is the song alone: it starts with the music, after the card's detection.
  if (!session.openOutputs(/*soundWaits=*/true)) return 2;

  VelmorSettings settings;
  settings.module = config.mappedFileName;
  settings.loop = line.host.loop;
  settings.trace = line.host.trace;
  settings.progress = ::isatty(STDOUT_FILENO) == 1;
  settings.onPlaybackStart = [&] { session.captures().soundStarts(); };

  host::LiveClock clock(machine);
  pc::HostHooks hooks;
  if (live) {
    std::string why;
    if (config.card.model != pc::CardModel::none &&
        !clock.openSpeakers(host::AudioSettings{line.host.audioLatencyMs, line.host.volumePercent}, &why))
      session.note() << "no sound (" << why << "); playing in silence\n";
    clock.start();
    hooks = clock.hooks();
  }
  // The progress line is rewritten in place: show it without waiting for a line's end.
  hooks.onConsoleOutput = [](std::string_view text) {
    if (text.find('\n') == std::string_view::npos) std::cout.flush();
  };
  const host::RunResult result = session.run([&] { VelmorMain(settings); }, hooks);
  clock.stop();
  clock.closeSpeakers(/*playOut=*/true);
  if (line.host.stats) {
    for (const std::string& stat : session.captures().statsLines()) session.announce(stat);
    if (live) session.announce(clock.statsLine());
  }
  // A recording cut short (a full disk) is not a success.
  if (session.captures().failed() && result.exitCode == 0) return 1;
  return result.exitCode;
}
