// The headless front end: the emulated clock runs as fast as the host computes; keys come from
// the script (--key-at), the run ends with the program or at --until, and what the PC showed
// and played goes to files (--frames, --screenshot, --wav) and its console to standard output.
#pragma once
#include <functional>
#include <ostream>

#include "host/kit/options/options.hpp"
#include "host/kit/run/session.hpp"
#include "platform/machine.hpp"

namespace host {

// Runs the program on the machine; returns the program's exit code, 0 when --until stopped the
// PC first, or 2 when an output file cannot be created (nothing is run then).
int RunHeadless(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes, const ConnectCaptures& connect = {});

}  // namespace host
