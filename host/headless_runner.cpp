/*
 * Runs the program in one Session without a window, returning 2 before it starts if the outputs
 * cannot be opened.
 */
#include "host/headless_runner.hpp"

#include "host/session.hpp"

namespace host {

int RunHeadless(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes) {
  Session session(machine, options, out, notes);
  if (!session.openOutputs()) return 2;
  return session.run(program).exitCode;
}

}  // namespace host
