/*
 * Takes one program through a NativeSession: outputs open first, then captures are connected, and
 * end() turns the run's result into the exit code.
 */
#include "host/front/headless.hpp"

#include "host/native/native_session.hpp"

namespace host {

int RunHeadless(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes, const ConnectCaptures& connect) {
  NativeSession session(machine, options, out, notes);
  // Sound waits only if connect is set, since otherwise nothing here hands out the captures to
  // announce its start.
  if (!session.openOutputs(/*soundWaits=*/bool(connect))) return 2;
  if (connect) connect(session.captures());
  return session.end(session.run(program));
}

}  // namespace host
