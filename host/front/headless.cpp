#include "host/front/headless.hpp"

#include "host/native/native_session.hpp"

namespace host {

int RunHeadless(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes, const ConnectCaptures& connect) {
  NativeSession session(machine, options, out, notes);
  if (!session.openOutputs(/*soundWaits=*/bool(connect))) return 2;
  if (connect) connect(session.captures());
  const int code = session.run(program).exitCode;
  if (options.stats)
    for (const std::string& line : session.captures().statsLines()) session.announce(line);
  // A capture that could not be written whole makes a run that otherwise went well a failure.
  return code == 0 && session.captures().failed() ? 1 : code;
}

}  // namespace host
