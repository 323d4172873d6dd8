#include "platform/clock.hpp"

#include <limits>

namespace pc {

EventQueue::Handle EventQueue::schedule(Tick when, Handler handler) {
  const Handle h = nextHandle_++;
  handlers_.emplace(h, std::move(handler));
  heap_.push(Entry{when, nextSeq_++, h});
  return h;
}

void EventQueue::cancel(Handle handle) { handlers_.erase(handle); }

void EventQueue::dropCancelled() const {
  while (!heap_.empty() && !handlers_.contains(heap_.top().handle)) heap_.pop();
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
  auto it = handlers_.find(e.handle);
  Handler h = std::move(it->second);
  handlers_.erase(it);
  h();
  return true;
}

void EventQueue::clear() {
  heap_ = {};
  handlers_.clear();
}

}  // namespace pc
