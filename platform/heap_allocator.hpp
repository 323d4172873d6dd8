// First-fit allocator over the heap region of conventional memory, in 16-byte paragraphs so that
// every block starts on a segment boundary (offset 0). It can keep a block inside one 64 KiB
// physical page, which the 8237 DMA controller needs. It keeps the requests it was given, so
// that after a request it could not meet it can tell whether a larger heap would have met it.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace pc {

class HeapAllocator {
 public:
  void reset(std::uint32_t first, std::uint32_t end);  // physical range [first, end)
  std::optional<std::uint32_t> allocate(std::uint32_t bytes, bool withinPage);
  // False when the block was not allocated with this size (the caller treats it as fatal).
  bool release(std::uint32_t address, std::uint32_t bytes);
  std::uint32_t freeBytes() const;
  std::uint32_t largestFree() const;
  std::uint32_t first() const { return first_; }
  std::uint32_t end() const { return end_; }

  static constexpr std::uint32_t rounded(std::uint32_t bytes) { return (bytes + 15) & ~std::uint32_t{15}; }

  // The last request that could not be met, with the heap as it was then.
  struct Failure {
    std::uint32_t bytes = 0;
    bool withinPage = false;
    std::uint32_t freeBytes = 0, largestFree = 0;
  };
  const std::optional<Failure>& lastFailure() const { return lastFailure_; }
  // Whether the same requests and releases, up to and including the last failed one, would all
  // have been met by a heap starting at `first` (below this one's start) and ending at the same
  // place; nullopt when there were too many to keep.
  std::optional<bool> wouldHold(std::uint32_t first) const;

 private:
  struct Request {
    std::uint32_t bytes;
    bool withinPage;
    std::int32_t releases;  // for a release: the index of the request it gives back; else -1
  };
  static constexpr std::size_t kHistoryLimit = 1 << 16;
  void remember(Request request);

  std::map<std::uint32_t, std::uint32_t> free_;  // start -> size
  std::map<std::uint32_t, std::uint32_t> used_;
  std::uint32_t first_ = 0, end_ = 0;
  bool keepHistory_ = true;
  std::vector<Request> history_;
  std::map<std::uint32_t, std::int32_t> requestOf_;  // a used block's start -> its request
  bool historyComplete_ = true;
  std::optional<Failure> lastFailure_;
};

}  // namespace pc
