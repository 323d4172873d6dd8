// First-fit allocator over the heap region of conventional memory, in 16-byte paragraphs so that
// every block starts on a segment boundary (offset 0). It can keep a block inside one 64 KiB
// physical page, which the 8237 DMA controller needs.
#pragma once
#include <cstdint>
#include <map>
#include <optional>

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

 private:
  std::map<std::uint32_t, std::uint32_t> free_;  // start -> size
  std::map<std::uint32_t, std::uint32_t> used_;
  std::uint32_t first_ = 0, end_ = 0;
};

}  // namespace pc
