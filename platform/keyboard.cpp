/*
 * Queues keystrokes first in, first out; take needs a buffer that waiting reports filled.
 */
#include "platform/keyboard.hpp"

namespace pc {

bool Keyboard::press(Key key) {
  if (buffer_.size() >= kBufferSize) return false;
  buffer_.push_back(key);
  return true;
}

Keyboard::Key Keyboard::take() {
  const Key k = buffer_.front();
  buffer_.pop_front();
  return k;
}

}  // namespace pc
