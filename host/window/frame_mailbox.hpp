// The last few finished frames of the emulated display, from the emulation's thread to the
// window's, each with the wall time it is due: mode 13h as its video memory and palette (the
// window's thread makes the colours of what it shows), the text screen as colours. Buffers change
// hands by swapping, so neither side holds the lock for more than a moment.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace host {

struct Frame {
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> indices;
  std::array<std::uint32_t, 256> palette{};
  bool indexed = false;
  int width = 0, height = 0;
  std::int64_t number = -1;
  std::chrono::steady_clock::time_point due{};
};

class FrameMailbox {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Hands `frame` over in place of the oldest one held; `frame` gets that one's buffers back.
  void publish(Frame& frame) {
    std::lock_guard lock(mutex_);
    Frame* slot = &slots_[0];
    for (Frame& s : slots_)
      if (s.number < slot->number) slot = &s;
    Move(frame, *slot);
  }
  // When the first frame after `after` is due, if there is one yet.
  std::optional<TimePoint> nextDue(std::int64_t after) {
    std::lock_guard lock(mutex_);
    const Frame* first = nullptr;
    for (const Frame& s : slots_)
      if (s.number > after && (!first || s.number < first->number)) first = &s;
    if (!first) return std::nullopt;
    return first->due;
  }
  // The newest frame after `after` that is due by `by`, into `out`.
  bool take(TimePoint by, std::int64_t after, Frame& out) {
    std::lock_guard lock(mutex_);
    Frame* best = nullptr;
    for (Frame& s : slots_)
      if (s.number > after && s.due <= by && (!best || s.number > best->number)) best = &s;
    if (!best) return false;
    Move(*best, out);
    best->number = -1;
    return true;
  }

 private:
  static void Move(Frame& from, Frame& to) {
    std::swap(to.pixels, from.pixels);
    std::swap(to.indices, from.indices);
    to.palette = from.palette;
    to.indexed = from.indexed;
    to.width = from.width;
    to.height = from.height;
    to.number = from.number;
    to.due = from.due;
  }

  std::mutex mutex_;
  std::array<Frame, 4> slots_;
};

}  // namespace host
