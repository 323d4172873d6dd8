// The one virtual clock of the emulated PC and its queue of scheduled device events.
// Time is an integer count of nanoseconds since power-on; nothing here reads the host's clock,
// so the same program and inputs replay the same events at the same ticks.
#pragma once
#include <cstdint>
#include <functional>
#include <queue>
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
  void cancel(Handle handle);
  // Earliest pending event time, or INT64_MAX when none.
  Tick next() const;
  // Pops and runs the earliest event if it is due at or before `until`; returns whether one ran.
  bool runOne(Tick until);
  void clear();

 private:
  struct Entry {
    Tick when;
    std::uint64_t seq;  // keeps events of equal time in the order they were scheduled
    Handle handle;
    bool operator>(const Entry& o) const { return when != o.when ? when > o.when : seq > o.seq; }
  };
  // A handle is a slot's index and its generation: a slot is used again once its event has run or
  // been cancelled, under the next generation, so an old handle never names a newer event and
  // finding an event needs no hashing.
  struct Slot {
    Handler handler;
    std::uint32_t generation = 1;
    bool pending = false;
  };
  static Handle HandleOf(std::uint32_t index, std::uint32_t generation) {
    return (static_cast<Handle>(generation) << 32) | index;
  }
  bool pending(Handle handle) const;
  void release(std::uint32_t index);
  void dropCancelled() const;  // pops heap entries whose event is gone

  mutable std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::uint64_t nextSeq_ = 0;
};

}  // namespace pc
