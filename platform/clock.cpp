/*
 * Keeps pending events in a heap of small entries, each pointing at a slot that holds its handler.
 * schedule() fills a slot and sifts the entry up; cancel() and runOne() take the entry out with
 * removeAt(), then release() the slot for reuse. Entries are stored through put(), which records
 * their position in the slot, so cancel() finds its entry without a search.
 */
#include "platform/clock.hpp"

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
  heap_.emplace_back();
  siftUp(heap_.size() - 1, Entry{when, nextSeq_++, index});
  return HandleOf(index, slot.generation);
}

void EventQueue::siftUp(std::size_t place, Entry e) {
  while (place > 0) {
    const std::size_t parent = (place - 1) / 2;
    if (!e.before(heap_[parent])) break;
    put(place, heap_[parent]);
    place = parent;
  }
  put(place, e);
}

void EventQueue::siftDown(std::size_t place, Entry e) {
  const std::size_t n = heap_.size();
  for (;;) {
    std::size_t child = 2 * place + 1;
    if (child >= n) break;
    if (child + 1 < n && heap_[child + 1].before(heap_[child])) ++child;
    if (!heap_[child].before(e)) break;
    put(place, heap_[child]);
    place = child;
  }
  put(place, e);
}

void EventQueue::removeAt(std::size_t place) {
  const Entry last = heap_.back();
  heap_.pop_back();
  if (place == heap_.size()) return;
  // The last entry may come from another subtree, so it can be earlier than the parent of the gap
  // and may have to go up instead of down.
  if (place > 0 && last.before(heap_[(place - 1) / 2])) {
    siftUp(place, last);
  } else {
    siftDown(place, last);
  }
}

void EventQueue::release(std::uint32_t index) {
  Slot& slot = slots_[index];
  slot.handler = nullptr;
  slot.place = kNotQueued;
  ++slot.generation;
  free_.push_back(index);
}

void EventQueue::cancel(Handle handle) {
  const auto index = static_cast<std::uint32_t>(handle);
  if (index >= slots_.size()) return;
  const Slot& slot = slots_[index];
  if (slot.place == kNotQueued || HandleOf(index, slot.generation) != handle) return;
  removeAt(slot.place);
  release(index);
}

bool EventQueue::runOne(Tick until) {
  if (heap_.empty() || heap_.front().when > until) return false;
  const std::uint32_t index = heap_.front().slot;
  removeAt(0);
  // The handler is moved out and its slot released before the call, because the handler may itself
  // schedule events, which can reuse the slot or reallocate slots_.
  Handler h = std::move(slots_[index].handler);
  release(index);
  h();
  return true;
}

void EventQueue::clear() {
  heap_.clear();
  nextSeq_ = 0;
  // Slots stay, under new generations, so that handles from before never match.
  for (std::uint32_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].place != kNotQueued) release(i);
}

}  // namespace pc
