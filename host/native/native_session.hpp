// A session of the native programs: captures through the native writers, Ctrl+C and SIGTERM
// from the process's signals, and a file grown past the process's size limit reported to its
// writer (EFBIG, said as for a full disk) instead of ending the process with every capture
// half-written; the encoder started later inherits this.
#pragma once
#include <csignal>

#include "host/kit/run/session.hpp"
#include "host/native/native_sinks.hpp"
#include "host/native/signals.hpp"

namespace host {

struct NativeRunParts {
  NativeRunParts() { std::signal(SIGXFSZ, SIG_IGN); }
  NativeSinks sinks;
  SignalRequests signals;
};

class NativeSession : private NativeRunParts, public Session {
 public:
  NativeSession(pc::Machine& machine, const HostOptions& options, std::ostream& out, std::ostream& notes)
      : NativeRunParts(), Session(machine, options, out, notes, sinks, &signals) {}
};

}  // namespace host
