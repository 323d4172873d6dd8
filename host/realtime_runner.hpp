// The real-time front end: the emulated clock follows the wall clock, the VGA's output appears in
// a window at 4:3, the card plays through the speakers, and key presses become waiting keys.
//
// Pacing: at interrupt points (at most every millisecond of emulated time) and at each retrace
// the emulation sleeps until the wall clock has caught up with its time, measured from one
// anchor so that nothing drifts; a stall of the host longer than a quarter second moves the
// anchor instead of making the program race to catch up. Each retrace presents its frame, unless
// the wall clock is already a frame's worth past it (a dropped frame keeps the clock honest when
// the host display is slower than 70 Hz).
// Keys: F11 and Alt+Enter toggle full screen and are not given to the program; any other key is
// given to it, and closing the window is an Escape (a second close stops the emulated PC).
// After the program ends its last screen stays until a key or closing the window, unless
// --exit-on-end.
#pragma once
#include <functional>
#include <ostream>

#include "host/options.hpp"
#include "platform/machine.hpp"

namespace host {

// SDL's video subsystem must be up. Returns the program's exit code, 0 when the emulated PC was
// stopped first, or 2 when an output file cannot be created.
int RunRealtime(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes);

}  // namespace host
