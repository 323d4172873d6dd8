// The real-time front end: the emulated clock follows the wall clock, the VGA's output appears in
// a window at 4:3, the card plays through the speakers, and key presses become waiting keys.
//
// Two threads of ours. The emulation runs on its own thread, paced by sleeping at its interrupt
// points, sound runs and retraces until the wall clock has caught up with emulated time, measured
// from one anchor so that nothing drifts (a stall of the host longer than a quarter second moves
// the anchor instead of making the program race). Its clock is also steered, by at most 2%,
// to keep the speakers' buffer at its set fill, so it runs at the pace of the sound device.
// The window's thread presents at the display's refresh, through its vertical sync where the
// graphics card has one: each time the frame the emulated monitor was showing a few
// milliseconds before, so the choice never depends on which thread was quicker. A 70 Hz show on
// a 60 Hz display thus moves in the same pattern all the time (six frames shown out of every
// seven, the seventh skipped at even intervals); frames are not blended, which would blur the
// balls. --refresh=display runs the emulated display at the monitor's rate instead, for one
// emulated frame per refresh.
//
// Keys: F11 and Alt+Enter toggle full screen, Ctrl+F5 and Alt+F5 take screenshots, Ctrl+F6 and
// Ctrl+F7 start and stop recordings, and none of these reaches the program; any other key is
// given to it, and closing the window (or SIGTERM) is an Escape (a second close stops the
// emulated PC). After the program ends its last screen stays until a key or closing the window,
// unless --exit-on-end.
#pragma once
#include <functional>
#include <ostream>

#include "host/options/options.hpp"
#include "platform/machine.hpp"

namespace host {

// SDL's video subsystem must be up. Returns the program's exit code, 0 when the emulated PC was
// stopped first, or 2 when an output file cannot be created.
int RunRealtime(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes);

}  // namespace host
