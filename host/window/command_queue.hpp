// What the window's thread asks of the emulation's: keys, a closed window, the capture keys, and
// notes to print (the emulation's thread writes all notes while the program runs).
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/keyboard.hpp"

namespace host {

struct Command {
  enum Kind { key, close, screenshot, screenshotLarge, recordSound, recordCardSound, recordVideo, note };
  Command(Kind k, pc::Keyboard::Key key = {0, 0}, std::string note = {}) : kind(k), pcKey(key), text(std::move(note)) {}
  Kind kind;
  pc::Keyboard::Key pcKey;
  std::string text;
};

class CommandQueue {
 public:
  void push(Command c) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(c));
    waiting_ = true;
  }
  // Everything pushed so far, in order; cheap when nothing is waiting.
  std::vector<Command> take() {
    std::vector<Command> out;
    if (!waiting_.load(std::memory_order_acquire)) return out;
    std::lock_guard lock(mutex_);
    out.swap(commands_);
    waiting_ = false;
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Command> commands_;
  std::atomic<bool> waiting_{false};
};

}  // namespace host
