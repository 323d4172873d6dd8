// The BIOS keyboard buffer: keystrokes wait here until a program reads them. The host puts keys
// in (real key presses, or scripted ones at chosen emulated times); INT 16h looks and takes.
// The 8042 controller and IRQ 1 are not emulated: a key appears in the buffer as if the BIOS
// keyboard handler had just stored it.
#pragma once
#include <cstdint>
#include <deque>

namespace pc {

class Keyboard {
 public:
  static constexpr std::size_t kBufferSize = 15;  // the BIOS ring holds 16 words, one kept free
  struct Key {
    std::uint8_t scanCode;
    std::uint8_t ascii;
  };
  void reset() { buffer_.clear(); }
  // Stores a keystroke; a full buffer drops it (the real BIOS beeps).
  bool press(Key key);
  bool waiting() const { return !buffer_.empty(); }
  Key peek() const { return buffer_.front(); }
  Key take();

 private:
  std::deque<Key> buffer_;
};

}  // namespace pc
