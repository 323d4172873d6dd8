// velmor's native front end: the modules of the list in turn, each on a PC of its own, played
// live through the speakers (paced by the live clock, the terminal's keys read without echo and
// pressed into the run, a pause holding the PC and the speakers) or into files as fast as the
// host computes, with the progress line on the terminal. What the options ask of the player
// reaches it as VelmorSettings; the DOS command line holds the player's own sound options.
#include "host/front/velmor.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/kit/run/velmor_playlist.hpp"
#include "host/native/live_clock.hpp"
#include "host/native/native_session.hpp"
#include "host/native/terminal.hpp"
#include "player/control.hpp"
#include "startup/velmor.hpp"

namespace host::velmor {

namespace {

constexpr const char* kProgramName = "velmor";

constexpr const char* kKeysLine =
    "keys: space pause, left/right position, n/p next/previous file, +/- volume, l loop, q quit";

struct Played {
  int code = 0;  // 1: the module could not be played whole; 2: its output could not be made
  Next next = Next::following;
};

void Fail(const std::string& module, const std::string& why) {
  std::cerr << kProgramName << ": " << module << ": " << why << '\n';
}

Played Play(const host::CommandLine& line, const host::HostOptions& options, const std::string& module,
            Terminal& terminal) {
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
  bool progressShown = false;
  VelmorSettings settings;
  settings.module = config.mappedFileName;
  settings.shownName = module;
  settings.cardFitted = host::CardFittedText(options.card);
  settings.loop = options.loop;
  settings.trace = options.trace;
  settings.progress = onTerminal;
  settings.onError = [](const std::string& text) { std::cerr << text << '\n'; };
  settings.onProgress = [&](const std::optional<VelmorProgress>& progress) {
    console.flush();
    std::cerr << '\r' << (progress ? ProgressLine(*progress) : std::string()) << "\x1b[K" << std::flush;
    progressShown = progress.has_value();
  };
  OnPlayerEvent = [&](PlayerEvent event) {
    if (event != PlayerEvent::playbackStarts) return;
    session.captures().soundStarts();
    if (terminal.active()) std::cerr << kKeysLine << '\n';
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
    // Paused, the emulated PC waits here, at an interrupt point, until the next space or a key
    // that ends the module.
    auto pause = [&] {
      clock.pause();
      std::cerr << "\r[paused]\x1b[K" << std::flush;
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
        if (*key == Key::pause) break;
        act(*key);
        if (*key == Key::quit || *key == Key::interrupt || *key == Key::nextFile || *key == Key::previousFile) break;
      }
      clock.resume();
    };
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
  if (progressShown) std::cerr << '\n';
  clock.stop();
  clock.closeSpeakers(/*playOut=*/played.next == Next::following && result.exitCode == 0);
  // A recording cut short (a full disk) is not a success.
  played.code = session.end(result, live ? std::vector<std::string>{clock.statsLine()} : std::vector<std::string>{});
  if (session.terminated() || result.abandoned) played.next = Next::stop;
  return played;
}

}  // namespace

int PlayList(const host::CommandLine& line, const std::vector<std::string>& modules) {
  const bool live = PlaysLive(line.host);
  Terminal terminal;  // only when playing live on a terminal does it read keys
  if (!live) terminal.restore();
  int code = 0;  // the worst of the modules'
  for (std::optional<std::size_t> i = 0; i && *i < modules.size();) {
    const Played played = Play(line, OptionsFor(line.host, modules[*i]), modules[*i], terminal);
    code = std::max(code, played.code);
    i = NextModule(*i, played.next, modules.size());
  }
  terminal.restore();
  return code;
}

}  // namespace host::velmor
