/*
 * Turns the command line into a machine and one run of the program, in a window if SDL's video
 * starts and headless otherwise, and returns the exit code.
 */
#include "host/launcher.hpp"

#include <SDL.h>

#include <iostream>

#include "host/headless_runner.hpp"
#include "host/options.hpp"
#include "host/realtime_runner.hpp"

namespace host {

int Launch(std::string_view programName, int argc, char** argv, const std::function<void()>& program) {
  const std::string name(programName);
  const CommandLine line = ParseCommandLine(argc, argv);
  if (!line.ok()) {
    std::cerr << name << ": " << line.error << '\n';
    return 2;
  }
  if (line.host.help) {
    std::cout << HelpText(name);
    return 0;
  }
  // Checked before the machine is built, so a bad path ends with 2 like a bad option.
  if (const auto problem = CheckHostPaths(line.host)) {
    std::cerr << name << ": " << *problem << '\n';
    return 2;
  }
  pc::Machine machine(MachineConfigFor(line));

  bool window = false;
  if (!line.host.headless) {
    // SDL_Init can refuse to start without this when main is not SDL's own.
    SDL_SetMainReady();
    // Ctrl+C is ours: it becomes a key, not a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    window = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!window)
      std::cerr << name << ": no display (" << SDL_GetError() << "); running headless, Ctrl+C ends the program\n";
  }
  const int code = window ? RunRealtime(machine, line.host, program, std::cout, std::cerr)
                          : RunHeadless(machine, line.host, program, std::cout, std::cerr);
  // Only after the runner has returned, and only to match an SDL_Init that succeeded.
  if (window) SDL_Quit();
  return code;
}

}  // namespace host
