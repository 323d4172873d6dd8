// velmor's native front end: the modules of the list in turn, each on a PC of its own, played
// live through the speakers (paced by the live clock, the terminal's keys read without echo and
// pressed into the run, a pause holding the PC and the speakers) or into files as fast as the
// host computes, with the player's screen on the terminal (meters, status line, --pattern's rows)
// made from its typed progress; or, for --info, what each module is, from the player's own loader
// on a PC without sound. A list says the card and the keys once, may be shuffled or repeated, and
// keeps the volume and the loop its keys set. What the options ask of the player reaches it as
// VelmorSettings; the DOS command line holds the player's own sound options.
#include "host/front/velmor.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/kit/run/velmor_playlist.hpp"
#include "host/kit/run/velmor_screen.hpp"
#include "host/native/live_clock.hpp"
#include "host/native/native_session.hpp"
#include "host/native/player_screen.hpp"
#include "host/native/terminal.hpp"
#include "player/control.hpp"
#include "startup/velmor.hpp"

namespace host::velmor {

namespace {

constexpr const char* kProgramName = "velmor";

// Within 80 columns, so it never wraps on the smallest terminal.
constexpr const char* kKeysLine =
    "keys: space pause, left/right position, n/p file, +/- volume, l loop, q quit";

// What a list says once, however many modules it plays, and what its keys set for all of them.
struct Said {
  bool card = false;     // the card's status line
  bool keys = false;     // the key help
  bool silence = false;  // that the speakers could not be opened
  std::optional<int> volume;  // as + and - left it
  std::optional<bool> loop;   // as l left it
};

struct Played {
  int code = 0;  // 1: the module could not be played whole; 2: its output could not be made
  Next next = Next::following;
};

void Fail(const std::string& module, const std::string& why) {
  std::cerr << kProgramName << ": " << module << ": " << why << '\n';
}

Played Play(const host::CommandLine& line, const host::HostOptions& options, const std::string& module,
            Terminal& terminal, const ProgressReport& report, Said& said) {
  Played played;
  std::string why;
  std::optional<ModuleOnPc> onPc = PrepareModule(module, why);
  if (!onPc) {
    Fail(module, why);
    played.code = 1;
    return played;
  }

  const bool live = PlaysLive(options);
  pc::MachineConfig config = host::MachineConfigFor(line, live);
  config.mappedFile = onPc->snapshot.copy();
  config.mappedFileName = onPc->dosName;
  pc::Machine machine(config);
  // A capture into standard output keeps it for itself: the console goes to standard error.
  std::ostream& console = host::CapturesToStandardOutput(options) ? std::cerr : std::cout;
  host::NativeSession session(machine, options, console, std::cerr);
  terminal.guardTerminatingSignals();
  // The recording is the song alone: it starts with the music, after the card's detection.
  if (!session.openOutputs(/*soundWaits=*/true)) {
    played.code = 2;
    played.next = Next::stop;
    return played;
  }

  const bool onTerminal = ::isatty(STDERR_FILENO) == 1;
  PlayerScreenSettings shown;
  shown.status = onTerminal;
  shown.meters = onTerminal && ShowsMeters(options.meters, Terminal::columns());
  shown.pattern = options.pattern;
  shown.columns = [] { return Terminal::columns(); };
  console.flush();
  PlayerScreen screen(std::cerr, console, shown);
  VelmorSettings settings;
  settings.module = config.mappedFileName;
  settings.shownName = module;
  settings.cardFitted = host::CardFittedText(options.card);
  settings.loop = said.loop.value_or(options.loop);
  settings.volume = said.volume;
  settings.trace = options.trace;
  settings.progress = onTerminal || options.pattern || report;
  settings.levels = shown.meters;
  settings.cardStatus = !said.card;
  settings.onError = [](const std::string& text) { std::cerr << text << '\n'; };
  settings.onProgress = [&](const std::optional<VelmorProgress>& progress) {
    if (progress) {
      said.volume = progress->volume;
      said.loop = progress->loop;
      if (report) report(*progress);
    }
    console.flush();
    screen.show(progress);
  };
  OnPlayerEvent = [&](PlayerEvent event) {
    if (event != PlayerEvent::playbackStarts) return;
    session.captures().soundStarts();
    said.card = true;
    if (terminal.active() && !said.keys) std::cerr << kKeysLine << '\n';
    said.keys = said.keys || terminal.active();
  };

  host::LiveClock clock(machine);
  pc::HostHooks hooks;
  // The keys' actions outlive the block that installs them: the run's hooks call them.
  auto press = [&](pc::Keyboard::Key key) { machine.keyboard().press(key); };
  // A key that ends this module and says what comes after it.
  auto end = [&](pc::Keyboard::Key key, Next next) {
    press(key);
    played.next = next;
  };
  auto act = [&](Key key) {
    if (const auto pcKey = PlayerKeyFor(key)) return press(*pcKey);
    switch (key) {
      case Key::quit: return end(host::kEscape, Next::stop);
      case Key::interrupt: return end(host::kCtrlC, Next::stop);
      case Key::nextFile: return end(host::kEscape, Next::following);
      case Key::previousFile: return end(host::kEscape, Next::previous);
      default: return;  // pause is the caller's
    }
  };
  // Paused, the emulated PC waits here, at an interrupt point, until the next key. The player
  // takes its keys only while it runs, so any key but space resumes with it: what the key did
  // is then on the status line at once, never held back unseen until a later space.
  auto pause = [&] {
    clock.pause();
    screen.setPaused(true);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (host::Signals::takeInterrupt()) {
        act(Key::interrupt);
        break;
      }
      if (host::Signals::takeTermination()) {
        session.requestEnd("SIGTERM");
        played.next = Next::stop;
        break;
      }
      const auto key = terminal.poll();
      if (!key) continue;
      if (*key != Key::pause) act(*key);
      break;
    }
    screen.setPaused(false);
    clock.resume();
  };
  if (live) {
    if (config.card.model != pc::CardModel::none &&
        !clock.openSpeakers(host::AudioSettings{options.audioLatencyMs, options.volumePercent}, &why) &&
        !std::exchange(said.silence, true))
      session.note() << "no sound (" << why << "); playing in silence\n";
    clock.start();
    hooks = clock.hooks();
    hooks.onPoint = [&clock, &terminal, act, pause] {
      clock.point();
      while (const auto key = terminal.poll()) {
        if (*key == Key::pause)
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
  OnPlayerEvent = nullptr;
  if (screen.shown()) std::cerr << '\n';
  clock.stop();
  clock.closeSpeakers(/*playOut=*/played.next == Next::following && result.exitCode == 0);
  // A recording cut short (a full disk) is not a success.
  played.code = session.end(result, live ? std::vector<std::string>{clock.statsLine()} : std::vector<std::string>{});
  if (session.terminated() || result.abandoned) played.next = Next::stop;
  return played;
}

// What `module` is, from the player's own loader on a PC of its own, without a sound: its block
// on standard output (`first`: none before it); 1 when it cannot be loaded, named on standard
// error.
int ShowInfo(const host::CommandLine& line, const std::string& module, bool& first) {
  std::string why;
  std::optional<ModuleOnPc> onPc = PrepareModule(module, why);
  if (!onPc) {
    Fail(module, why);
    return 1;
  }
  pc::MachineConfig config = host::MachineConfigFor(line, /*listening=*/false);
  config.mappedFile = onPc->snapshot.copy();
  config.mappedFileName = onPc->dosName;
  pc::Machine machine(config);
  std::ostringstream console;  // the player's own lines say nothing --info does not
  host::HostOptions options = line.host;
  options.headless = true;
  host::NativeSession session(machine, options, console, std::cerr);
  std::optional<VelmorInfo> info;
  VelmorSettings settings;
  settings.module = config.mappedFileName;
  settings.shownName = module;
  settings.onError = [](const std::string& text) { std::cerr << text << '\n'; };
  settings.onInfo = [&](const VelmorInfo& got) { info = got; };
  const host::RunResult result = session.run([&] { VelmorMain(settings); });
  const int code = session.end(result);
  if (!info) return std::max(code, 1);
  if (!first) std::cout << '\n';
  std::cout << InfoText(module, *info) << std::flush;
  first = false;
  return code;
}

}  // namespace

int PlayList(const host::CommandLine& line, const std::vector<std::string>& modules, const ProgressReport& report) {
  if (line.host.info) {
    int code = 0;
    bool first = true;  // the blocks are a blank line apart
    for (const std::string& module : modules) code = std::max(code, ShowInfo(line, module, first));
    return code;
  }
  const bool live = PlaysLive(line.host);
  Terminal terminal;  // only when playing live on a terminal does it read keys
  if (!live) terminal.restore();
  // --shuffle without a seed: a new order each run, and the listener told how to hear it again.
  std::optional<std::uint64_t> seed = line.host.shuffleSeed;
  if (line.host.shuffle && !seed) {
    seed = std::random_device{}();
    if (modules.size() > 1 && terminal.active())
      std::cerr << kProgramName << ": shuffled; --shuffle-seed=" << *seed << " plays this order again\n";
  }
  const std::vector<std::size_t> order = PlayOrder(modules.size(), seed);
  Said said;
  int code = 0;  // the worst of the modules'
  std::size_t failedInARow = 0;
  for (std::optional<std::size_t> i = 0; i && *i < order.size();) {
    const std::string& module = modules[order[*i]];
    const Played played = Play(line, OptionsFor(line.host, module), module, terminal, report, said);
    code = std::max(code, played.code);
    failedInARow = played.code != 0 ? failedInARow + 1 : 0;
    // A list of which nothing plays is not played again and again.
    if (failedInARow >= order.size()) break;
    i = NextModule(*i, played.next, order.size(), line.host.repeat);
  }
  terminal.restore();
  return code;
}

}  // namespace host::velmor
