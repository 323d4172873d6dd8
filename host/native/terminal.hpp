// The terminal while velmor plays live: keys read one at a time without echo, and the terminal
// put back as it was at every end of the process, a crash included.
#pragma once
#include <optional>
#include <string>

#include "host/kit/keys/velmor_keys.hpp"

namespace host::velmor {

class Terminal {
 public:
  // Raw input on standard input when it and standard error are terminals; otherwise nothing
  // changes and no key is ever read.
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool active() const { return active_; }
  // The width of the terminal on standard error, in columns; 80 when it tells none.
  static int columns();
  // A key typed since the last look, without waiting; keys velmor does not use are dropped.
  std::optional<Key> poll();
  // Puts back the terminal's settings (also done by the destructor and at a fatal signal).
  void restore();
  // Chains the terminal's own handlers of SIGINT and SIGTERM in front of those now installed:
  // should one of those let the signal end the process, the terminal is put back first. Call
  // after the run's own handlers are in place; again after they change.
  void guardTerminatingSignals();

 private:
  bool active_ = false;
  std::string pending_;  // bytes read and not yet taken as keys
};

}  // namespace host::velmor
