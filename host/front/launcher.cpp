#include "host/front/launcher.hpp"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "host/native/native_sinks.hpp"
#include "host/native/video_encoder.hpp"
#include "host/kit/options/options.hpp"
#include "host/front/headless.hpp"
#include "host/native/own_data.hpp"
#include "host/front/window.hpp"
#include "mirkalon_version.hpp"

namespace host {

namespace {

// Brings up SDL's video when there is a display to show it on. SDL falls back to an invisible
// "offscreen" driver when there is none, which is no window at all, unless the user asked for
// a driver by name.
bool OpenDisplay(std::string& why) {
  const bool forced = std::getenv("SDL_VIDEODRIVER") != nullptr;
#ifdef __linux__
  if (!forced && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
#endif
  SDL_SetMainReady();
  // Ctrl+C is ours: it becomes a key, not a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    why = SDL_GetError();
    return false;
  }
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (!forced && (driver == "offscreen" || driver == "dummy")) {
    SDL_Quit();
    why = "only SDL's " + driver + " video driver is available";
    return false;
  }
  return true;
}

}  // namespace

int Launch(int argc, char** argv, const std::function<void()>& program, const ConnectCaptures& connect) {
  const std::string name = "mirkalon";
  CommandLine line = ParseCommandLine(argc, argv, Program::mirkalon);
  line.host.programName = name;
  if (!line.ok()) {
    std::cerr << name << ": " << line.error << '\n';
    return 2;
  }
  if (line.host.help) {
    std::cout << HelpText(Program::mirkalon);
    return 0;
  }
  if (line.host.version) {
    std::cout << name << ' ' << kMirkalonVersion << '\n';
    return 0;
  }
  // Started away from its song, the intro runs where its own copy is; a DOS directory given by
  // the user stays as given, song or not.
  std::error_code ec;
  if (const auto folder =
          OwnSongFolder(line.host, std::filesystem::current_path(ec), SongFolders(RunningExecutable()))) {
    std::cerr << OwnSongNote(name, *folder) << '\n';
    line.host.dosDir = folder->string();
  }
  // --wav=DIR/ and %n take the music's name ("mirkalon" for the DOS directory's own).
  PutInRecordingNames(line.host, IntroMusic(line.host).value_or("mirkalon.dat").string());
  if (const auto problem = CheckHostPaths(line.host, NativeSinks::NativeOutputChecks())) {
    std::cerr << name << ": " << *problem << '\n';
    return 2;
  }
  if (!line.host.videoFile.empty() && !VideoEncoder::FindFfmpeg()) {
    std::cerr << name << ": --video=" << line.host.videoFile << ": " << VideoEncoder::MissingFfmpegMessage() << '\n';
    return 2;
  }

  bool window = false;
  if (!line.host.headless) {
    std::string why;
    window = OpenDisplay(why);
    if (!window) std::cerr << name << ": no display (" << why << "); running headless, Ctrl+C ends the program\n";
  }
  if (line.host.refresh == RefreshMode::display) {
    SDL_DisplayMode mode{};
    if (window && SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
      line.host.refreshMilliHz = static_cast<std::uint32_t>(mode.refresh_rate) * 1000;
    } else if (window) {
      line.host.refreshMilliHz = 60'000;
      std::cerr << name << ": --refresh=display: the display does not tell its rate; taking 60 Hz\n";
    } else {
      std::cerr << name << ": --refresh=display: no display; the VGA keeps its own 70.086 Hz\n";
    }
  }
  pc::Machine machine(MachineConfigFor(line, window));
  std::ostream& out = CapturesToStandardOutput(line.host) ? std::cerr : std::cout;
  const int code = window ? RunRealtime(machine, line.host, program, out, std::cerr, connect)
                          : RunHeadless(machine, line.host, program, out, std::cerr, connect);
  if (window) SDL_Quit();
  return code;
}

}  // namespace host
