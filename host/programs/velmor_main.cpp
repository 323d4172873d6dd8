// The velmor executable: the intro's module player on the emulated PC. It plays a module live
// through the speakers, or renders it into a WAV file as fast as the host computes, with a
// progress line on a terminal and an optional line per row.
//
//   velmor [options] MODULE... [DOS options]
//
// The modules play in turn, each on a PC of its own. Each file is read once and checked by its
// bytes before the PC starts; the DOS program sees a copy of it under its own name, or as SONG.MOD
// when that is no DOS name. Live on a terminal, keys are read without echo and reach the player
// as key presses; a pause holds the emulated PC and the speakers. The options are rows of the host's option table; what
// they ask of the player reaches it as VelmorSettings, and the DOS command line holds the player's own sound options.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/live/live_clock.hpp"
#include "host/options/options.hpp"
#include "host/run/session.hpp"
#include "host/velmor/dos_name.hpp"
#include "host/velmor/module_file.hpp"
#include "host/velmor/module_format.hpp"
#include "host/velmor/terminal.hpp"
#include "mirkalon_version.hpp"
#include "startup/velmor.hpp"

namespace {

constexpr const char* ProgramName = "velmor";

// The DOS arguments that are no option name modules on the host; one that begins with "/" is a
// host path when such a file exists, else a DOS option such as /d3. The others stay DOS arguments.
std::vector<std::string> TakeModules(std::vector<std::string>& dosArguments) {
  std::vector<std::string> modules;
  for (auto it = dosArguments.begin(); it != dosArguments.end();) {
    const std::string& arg = *it;
    std::error_code ec;
    const bool path = arg.find('/', 1) != std::string::npos || arg.find('.') != std::string::npos;
    if (!arg.empty() && arg[0] != '-' && (arg[0] != '/' || path || std::filesystem::exists(arg, ec))) {
      modules.push_back(arg);
      it = dosArguments.erase(it);
    } else {
      ++it;
    }
  }
  return modules;
}

// The recording of `module` for --wav=PATTERN or --audio=PATTERN; nothing when one file would
// be named for several modules.
std::optional<std::string> RecordingFor(const std::string& pattern, const std::string& module, bool several,
                                        const char* extension = ".wav") {
  if (several && !host::IsRecordingPattern(pattern)) return std::nullopt;
  return host::RecordingName(pattern, module, extension);
}

constexpr const char* KeysLine =
    "keys: space pause, left/right position, n/p next/previous file, +/- volume, l loop, q quit";

// What ends one module's run, for the list.
enum class Next { following, previous, stop };

struct Played {
  int code = 0;  // 1: the module could not be played whole; 2: its output could not be made
  Next next = Next::following;
};

void Fail(const std::string& module, const std::string& why) {
  std::cerr << ProgramName << ": " << module << ": " << why << '\n';
}

Played Play(const host::CommandLine& line, const host::HostOptions& options, const std::string& module,
            velmor::Terminal& terminal) {
  Played played;
  std::string why;
  std::optional<velmor::ModuleSnapshot> snapshot = velmor::ModuleSnapshot::Take(module, why);
  if (!snapshot) {
    Fail(module, why);
    played.code = 1;
    return played;
  }
  const std::vector<std::uint8_t>& bytes = snapshot->bytes();
  if (const auto format =
          velmor::RecogniseForeignFormat(std::span(bytes.data(), std::min(bytes.size(), velmor::kFormatHeadBytes)))) {
    Fail(module, velmor::ForeignFormatLine(*format));
    played.code = 1;
    return played;
  }

  const bool live = !options.headless && options.wavFile.empty() && options.audioFile.empty();
  pc::MachineConfig config = host::MachineConfigFor(line, live);
  config.mappedFile = snapshot->copy();
  config.mappedFileName = velmor::DosNameFor(module);
  pc::Machine machine(config);
  // A capture into standard output keeps it for itself: the console goes to standard error.
  std::ostream& console = host::CapturesToStandardOutput(options) ? std::cerr : std::cout;
  host::Session session(machine, options, console, std::cerr);
  terminal.guardTerminatingSignals();
  // The recording is the song alone: it starts with the music, after the card's detection.
  if (!session.openOutputs(/*soundWaits=*/true)) {
    played.code = 2;
    played.next = Next::stop;
    return played;
  }

  const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
  bool progressShown = false;
  VelmorSettings settings;
  settings.module = config.mappedFileName;
  settings.shownName = module;
  settings.cardFitted = host::CardFittedText(options.card);
  settings.loop = options.loop;
  settings.trace = options.trace;
  settings.progress = onTerminal;
  settings.onError = [](const std::string& text) { std::cerr << text << '\n'; };
  settings.onProgress = [&](const std::string& text) {
    console.flush();
    std::cerr << '\r' << text << "\x1b[K" << std::flush;
    progressShown = !text.empty();
  };
  settings.onPlaybackStart = [&] {
    session.captures().soundStarts();
    if (terminal.active()) std::cerr << KeysLine << '\n';
  };

  host::LiveClock clock(machine);
  pc::HostHooks hooks;
  if (live) {
    if (config.card.model != pc::CardModel::none &&
        !clock.openSpeakers(host::AudioSettings{options.audioLatencyMs, options.volumePercent}, &why))
      session.note() << "no sound (" << why << "); playing in silence\n";
    clock.start();
    hooks = clock.hooks();
    auto press = [&](pc::Keyboard::Key key) { machine.keyboard().press(key); };
    // A key that ends this module and says what comes after it.
    auto end = [&](pc::Keyboard::Key key, Next next) {
      press(key);
      played.next = next;
    };
    auto act = [&](velmor::Key key) {
      if (const auto pcKey = velmor::PlayerKeyFor(key)) return press(*pcKey);
      switch (key) {
        case velmor::Key::quit: return end(host::kEscape, Next::stop);
        case velmor::Key::interrupt: return end(host::kCtrlC, Next::stop);
        case velmor::Key::nextFile: return end(host::kEscape, Next::following);
        case velmor::Key::previousFile: return end(host::kEscape, Next::previous);
        default: return;  // pause is the caller's
      }
    };
    // Paused, the emulated PC waits here, at an interrupt point, until the next space or a key
    // that ends the module.
    auto pause = [&] {
      clock.pause();
      std::cerr << "\r[paused]\x1b[K" << std::flush;
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (host::Signals::takeInterrupt()) {
          act(velmor::Key::interrupt);
          break;
        }
        if (host::Signals::takeTermination()) {
          session.requestEnd("SIGTERM");
          played.next = Next::stop;
          break;
        }
        const auto key = terminal.poll();
        if (!key) continue;
        if (*key == velmor::Key::pause) break;
        act(*key);
        if (*key == velmor::Key::quit || *key == velmor::Key::interrupt || *key == velmor::Key::nextFile ||
            *key == velmor::Key::previousFile)
          break;
      }
      clock.resume();
    };
    hooks.onPoint = [&clock, &terminal, act, pause] {
      clock.point();
      while (const auto key = terminal.poll()) {
        if (*key == velmor::Key::pause)
          pause();
        else
          act(*key);
      }
    };
  }
  // The console's progress line (without a terminal for the line on standard error) is
  // rewritten in place: show it without waiting for a line's end.
  hooks.onConsoleOutput = [&console](std::string_view text) {
    if (text.find('\n') == std::string_view::npos) console.flush();
  };
  const host::RunResult result = session.run([&] { VelmorMain(settings); }, hooks);
  if (progressShown) std::cerr << '\n';
  clock.stop();
  clock.closeSpeakers(/*playOut=*/played.next == Next::following && result.exitCode == 0);
  if (options.stats) {
    for (const std::string& stat : session.captures().statsLines()) session.announce(stat);
    if (live) session.announce(clock.statsLine());
  }
  if (session.terminated() || result.abandoned) played.next = Next::stop;
  // A recording cut short (a full disk) is not a success.
  played.code = result.exitCode != 0 || session.captures().failed() ? std::max(result.exitCode, 1) : 0;
  return played;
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
  if (line.host.version) {
    std::cout << ProgramName << ' ' << kMirkalonVersion << '\n';
    return 0;
  }
  const std::vector<std::string> modules = TakeModules(line.dosArguments);
  if (modules.empty()) {
    std::cerr << ProgramName << ": no module named (see --help)\n";
    return 2;
  }
  const bool live = !line.host.headless && line.host.wavFile.empty() && line.host.audioFile.empty();
  if (line.host.loop && !live && !line.host.until) {
    std::cerr << ProgramName << ": --loop without a listener never ends: add --until=SECONDS\n";
    return 2;
  }
  for (const auto& [option, pattern] :
       {std::pair<const char*, const std::string&>{"--wav", line.host.wavFile}, {"--audio", line.host.audioFile}})
    if (!pattern.empty() && !RecordingFor(pattern, modules.front(), modules.size() > 1)) {
      std::cerr << ProgramName << ": " << option << "=" << pattern << ": one file for several modules; use " << option
                << "=DIR/ or a name with %n (see --help)\n";
      return 2;
    }
  const auto outputsFor = [&](const std::string& module) {
    host::HostOptions options = line.host;
    host::PutInRecordingNames(options, module);
    return options;
  };
  // Each module's own names are checked, once the module's name is put in.
  for (const std::string& played : modules)
    if (const auto problem = host::CheckHostPaths(outputsFor(played))) {
      std::cerr << ProgramName << ": " << *problem << '\n';
      return 2;
    }
  // No recording may be written over a module of the list, before or after it plays.
  for (const std::string& played : modules)
    for (const std::string& module : modules)
      if (const auto same = host::OutputIsInput(outputsFor(played), module)) {
        std::cerr << ProgramName << ": " << *same << '\n';
        return 2;
      }

  velmor::Terminal terminal;  // only when playing live on a terminal does it read keys
  if (!live) terminal.restore();
  int code = 0;  // the worst of the modules'

  for (std::size_t i = 0; i < modules.size();) {
    const host::HostOptions options = outputsFor(modules[i]);
    const Played played = Play(line, options, modules[i], terminal);
    code = std::max(code, played.code);
    if (played.next == Next::stop) break;
    if (played.next == Next::previous)
      i = i == 0 ? 0 : i - 1;
    else
      ++i;
  }
  terminal.restore();
  return code;
}
