// The real-time front end with a window: the live clock paces the emulation on its own thread
// and plays the card through the speakers, the window's thread shows the VGA's output at 4:3
// (see window_loop.hpp), and key presses become waiting keys. --refresh=display runs the emulated
// display at the monitor's rate, for one emulated frame per refresh.
//
// Keys: F11 and Alt+Enter toggle full screen, Ctrl+F5 and Alt+F5 take screenshots, Ctrl+F6 (what
// you hear), Alt+F6 (the card's bytes) and Ctrl+F7 (a video) start and stop recordings, and none
// of these reaches the program; any other key is
// given to it, and closing the window (or SIGTERM) is an Escape (a second close stops the
// emulated PC). After the program ends its last screen stays until a key or closing the window,
// unless --exit-on-end.
#pragma once
#include <functional>
#include <ostream>

#include "host/kit/options/options.hpp"
#include "host/kit/run/session.hpp"
#include "platform/machine.hpp"

namespace host {

// SDL's video subsystem must be up. Returns the program's exit code, 0 when the emulated PC was
// stopped first, or 2 when an output file cannot be created.
int RunRealtime(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes, const ConnectCaptures& connect = {});

}  // namespace host
