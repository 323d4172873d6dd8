// A lock-free ring for one producer thread and one consumer thread: the emulation puts sound in,
// the audio device's callback takes it out. Neither side ever waits: a full ring refuses what
// does not fit, an empty one gives what it has.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace host {

template <class T>
class SpscRing {
 public:
  // Holds up to `capacity` items, rounded up to a power of two.
  explicit SpscRing(std::size_t capacity) {
    std::size_t size = 1;
    while (size < capacity) size <<= 1;
    items_.resize(size);
    mask_ = size - 1;
  }

  std::size_t capacity() const { return items_.size(); }
  // Items waiting; exact on the consumer side, a lower bound of the free room on the producer side.
  std::size_t size() const { return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire); }

  // Producer: appends as many of the n items as fit; returns how many.
  std::size_t push(const T* items, std::size_t n) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    n = std::min(n, items_.size() - (head - tail));
    for (std::size_t i = 0; i < n; ++i) items_[(head + i) & mask_] = items[i];
    head_.store(head + n, std::memory_order_release);
    return n;
  }

  // Consumer: takes up to n items; returns how many.
  std::size_t pop(T* out, std::size_t n) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    n = std::min(n, head - tail);
    for (std::size_t i = 0; i < n; ++i) out[i] = items_[(tail + i) & mask_];
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

 private:
  std::vector<T> items_;
  std::size_t mask_ = 0;
  // Counters run freely; their difference is the fill. Apart, so the two threads share no line.
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace host
