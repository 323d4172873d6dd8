// What asks a run from outside the emulated PC to stop: an interrupt (Ctrl+C in a terminal, a key
// for the program) and a request to end as closing the window does (SIGTERM natively). The native
// programs take them from the process's signals; a page has none.
#pragma once

namespace host {

class StopRequests {
 public:
  virtual ~StopRequests() = default;
  // Forgets what came before (a new run starts).
  virtual void clear() = 0;
  // Takes one pending request of each kind, if any.
  virtual bool takeInterrupt() = 0;
  virtual bool takeTermination() = 0;
};

}  // namespace host
