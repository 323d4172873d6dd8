/*
 * Runs handlers in time order from a heap whose entries refer by handle to reusable slots.
 * Cancelling only releases the slot; its heap entry stays behind until dropCancelled() finds it on
 * top, which next() and runOne() ask for before they look at the heap. Events of equal time run in
 * scheduling order.
 */
#include "platform/clock.hpp"

#include <limits>

namespace pc {

EventQueue::Handle EventQueue::schedule(Tick when, Handler handler) {
  std::uint32_t index;
  if (free_.empty()) {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    index = free_.back();
    free_.pop_back();
  }
  Slot& slot = slots_[index];
  slot.handler = std::move(handler);
  slot.pending = true;
  const Handle h = HandleOf(index, slot.generation);
  heap_.push(Entry{when, nextSeq_++, h});
  return h;
}

bool EventQueue::pending(Handle handle) const {
  const auto index = static_cast<std::uint32_t>(handle);
  return index < slots_.size() && slots_[index].pending && HandleOf(index, slots_[index].generation) == handle;
}

void EventQueue::release(std::uint32_t index) {
  Slot& slot = slots_[index];
  slot.handler = nullptr;
  slot.pending = false;
  ++slot.generation;
  free_.push_back(index);
}

void EventQueue::cancel(Handle handle) {
  if (pending(handle)) release(static_cast<std::uint32_t>(handle));
}

void EventQueue::dropCancelled() const {
  while (!heap_.empty() && !pending(heap_.top().handle)) heap_.pop();
}

Tick EventQueue::next() const {
  dropCancelled();
  return heap_.empty() ? std::numeric_limits<Tick>::max() : heap_.top().when;
}

bool EventQueue::runOne(Tick until) {
  dropCancelled();
  if (heap_.empty() || heap_.top().when > until) return false;
  const Entry e = heap_.top();
  heap_.pop();
  const auto index = static_cast<std::uint32_t>(e.handle);
  Handler h = std::move(slots_[index].handler);
  // Released before the call, so the handler may schedule again, even into this slot or growing
  // slots_, and cancelling its own handle does nothing.
  release(index);
  h();
  return true;
}

void EventQueue::clear() {
  heap_ = {};
  // Slots stay, under new generations, so that handles from before never match.
  for (std::uint32_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].pending) release(i);
}

}  // namespace pc
