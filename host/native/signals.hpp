// Ctrl+C in the terminal and SIGTERM, taken from the process while a program runs: the run turns
// them into a key and into what closing the window does, so the program ends through its own
// exit path. A third one that the run has not taken ends the process at once: the program is then
// stuck where nothing reaches it.
#pragma once
#include <csignal>

#include "host/kit/run/stop_requests.hpp"

namespace host {

class Signals {
 public:
  // Installs the handlers for the object's life; a signal the host was started with ignored
  // stays ignored.
  Signals();
  ~Signals();
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  // Forgets what came before (a new run starts).
  static void clear();
  // Takes one pending Ctrl+C, or SIGTERM, if any.
  static bool takeInterrupt();
  static bool takeTermination();

 private:
  void (*previousSigint_)(int) = SIG_DFL;
  void (*previousSigterm_)(int) = SIG_DFL;
};

// The signals as a run's stop requests, their handlers installed for the object's life.
class SignalRequests final : public StopRequests {
 public:
  void clear() override { Signals::clear(); }
  bool takeInterrupt() override { return Signals::takeInterrupt(); }
  bool takeTermination() override { return Signals::takeTermination(); }

 private:
  Signals signals_;
};

}  // namespace host
