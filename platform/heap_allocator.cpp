/*
 * Hands out blocks from the lowest free range that fits and takes them back, merging each with its
 * free neighbours so that no two free ranges touch. A block moves from free_ to used_ in allocate
 * and back in release. Both also log to history_, which wouldHold replays on a second allocator
 * with a lower start. reset must come first, as a new object has no free range.
 */
#include "platform/heap_allocator.hpp"

#include <algorithm>

namespace pc {

void HeapAllocator::reset(std::uint32_t first, std::uint32_t end) {
  first_ = first;
  end_ = end;
  free_.clear();
  used_.clear();
  if (end > first) free_[first] = end - first;
  history_.clear();
  requestOf_.clear();
  historyComplete_ = true;
  lastFailure_.reset();
}

void HeapAllocator::remember(Request request) {
  if (!keepHistory_ || !historyComplete_) return;
  // Past 65536 records a replay would be incomplete, so all are dropped and wouldHold answers
  // nullopt until reset.
  if (history_.size() == kHistoryLimit) {
    historyComplete_ = false;
    history_.clear();
    requestOf_.clear();
    return;
  }
  history_.push_back(request);
}

std::optional<std::uint32_t> HeapAllocator::allocate(std::uint32_t bytes, bool withinPage) {
  const std::uint32_t size = rounded(std::max<std::uint32_t>(bytes, 1));
  auto fail = [&]() -> std::optional<std::uint32_t> {
    lastFailure_ = Failure{bytes, withinPage, freeBytes(), largestFree()};
    return std::nullopt;
  };
  if (withinPage && size > 0x10000) return fail();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    const std::uint32_t start = it->first, avail = it->second;
    std::uint32_t at = start;
    // A block that would straddle moves up to the next page: 0x2000 bytes at 0x5F000 would end at
    // 0x60FFF, so it goes to 0x60000, and 0x5F000 to 0x5FFFF stays free.
    if (withinPage && (at >> 16) != ((at + size - 1) >> 16)) at = (at + 0xFFFF) & ~std::uint32_t{0xFFFF};
    if (at + size > start + avail) continue;
    free_.erase(it);
    if (at > start) free_[start] = at - start;
    if (at + size < start + avail) free_[at + size] = start + avail - (at + size);
    used_[at] = size;
    // Taken before remember appends, so it is the index this request is about to get.
    if (keepHistory_ && historyComplete_) requestOf_[at] = static_cast<std::int32_t>(history_.size());
    remember({bytes, withinPage, -1});
    return at;
  }
  return fail();
}

bool HeapAllocator::release(std::uint32_t address, std::uint32_t bytes) {
  auto u = used_.find(address);
  // Sizes are compared after rounding, so a block of 20 bytes can be released as 32.
  if (u == used_.end() || u->second != rounded(std::max<std::uint32_t>(bytes, 1))) return false;
  std::uint32_t start = address, size = u->second;
  used_.erase(u);
  if (auto r = requestOf_.find(address); r != requestOf_.end()) {
    const std::int32_t request = r->second;
    requestOf_.erase(r);
    remember({bytes, false, request});
  }
  auto next = free_.lower_bound(start);
  if (next != free_.end() && start + size == next->first) {
    size += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      size += prev->second;
      free_.erase(prev);
    }
  }
  free_[start] = size;
  return true;
}

std::uint32_t HeapAllocator::freeBytes() const {
  std::uint32_t total = 0;
  for (const auto& [s, n] : free_) total += n;
  return total;
}

std::uint32_t HeapAllocator::largestFree() const {
  std::uint32_t best = 0;
  for (const auto& [s, n] : free_) best = std::max(best, n);
  return best;
}

std::optional<bool> HeapAllocator::wouldHold(std::uint32_t first) const {
  if (!historyComplete_) return std::nullopt;
  if (!lastFailure_) return true;
  HeapAllocator larger;
  larger.keepHistory_ = false;
  larger.reset(first, end_);
  // Blocks can land elsewhere in the larger heap, so a release is replayed at the address its
  // request got there.
  std::vector<std::uint32_t> placed(history_.size(), 0);
  for (std::size_t i = 0; i < history_.size(); ++i) {
    const Request& r = history_[i];
    if (r.releases >= 0) {
      larger.release(placed[static_cast<std::size_t>(r.releases)], r.bytes);
      continue;
    }
    const auto at = larger.allocate(r.bytes, r.withinPage);
    if (!at) return false;
    placed[i] = *at;
  }
  return larger.allocate(lastFailure_->bytes, lastFailure_->withinPage).has_value();
}

}  // namespace pc
