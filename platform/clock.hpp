// The one virtual clock of the emulated PC and its queue of scheduled device events.
// Time is an integer count of nanoseconds since power-on; nothing here reads the host's clock,
// so the same program and inputs replay the same events at the same ticks.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace pc {

using Tick = std::int64_t;  // nanoseconds of emulated time

constexpr Tick kMicrosecond = 1000;
constexpr Tick kMillisecond = 1000 * kMicrosecond;
constexpr Tick kSecond = 1000 * kMillisecond;

// Time of the n-th event of a periodic source whose period is num/den nanoseconds,
// computed from the origin each time so that long runs never accumulate rounding drift.
constexpr Tick PeriodicTime(Tick origin, std::int64_t n, std::int64_t num, std::int64_t den) {
  return origin + static_cast<Tick>((static_cast<__int128>(n) * num) / den);
}

class EventQueue {
 public:
  using Handler = std::function<void()>;
  // A handle names one scheduled event; a cancelled or fired handle is simply ignored.
  using Handle = std::uint64_t;

  Handle schedule(Tick when, Handler handler);
  // Takes the event out of the queue at once, so that looking at the queue never meets it.
  void cancel(Handle handle);
  // Earliest pending event time, or INT64_MAX when none.
  Tick next() const { return heap_.empty() ? std::numeric_limits<Tick>::max() : heap_.front().when; }
  // Pops and runs the earliest event if it is due at or before `until`; returns whether one ran.
  bool runOne(Tick until);
  void clear();

 private:
  struct Entry {
    Tick when;
    std::uint64_t seq;  // keeps events of equal time in the order they were scheduled
    std::uint32_t slot;
    bool before(const Entry& o) const { return when != o.when ? when < o.when : seq < o.seq; }
  };
  // A handle is a slot's index and its generation: a slot is used again once its event has run or
  // been cancelled, under the next generation, so an old handle never names a newer event and
  // finding an event needs no hashing. A pending slot knows its entry's place in the heap.
  static constexpr std::uint32_t kNotQueued = ~std::uint32_t{0};
  struct Slot {
    Handler handler;
    std::uint32_t generation = 1;
    std::uint32_t place = kNotQueued;
  };
  static Handle HandleOf(std::uint32_t index, std::uint32_t generation) {
    return (static_cast<Handle>(generation) << 32) | index;
  }
  void release(std::uint32_t index);
  void put(std::size_t place, const Entry& e) {
    heap_[place] = e;
    slots_[e.slot].place = static_cast<std::uint32_t>(place);
  }
  void siftUp(std::size_t place, Entry e);
  void siftDown(std::size_t place, Entry e);
  void removeAt(std::size_t place);

  std::vector<Entry> heap_;  // a binary min-heap by (when, seq)
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::uint64_t nextSeq_ = 0;
};

}  // namespace pc
