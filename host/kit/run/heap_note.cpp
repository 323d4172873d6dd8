#include "host/kit/run/heap_note.hpp"

#include <algorithm>

namespace host {

std::optional<std::string> HeapNote(const pc::Machine& machine, int exitCode) {
  constexpr int kHeapOverflow = 203;
  const pc::HeapAllocator& heap = machine.heap();
  if (exitCode != kHeapOverflow || !heap.lastFailure()) return std::nullopt;
  const pc::HeapAllocator::Failure& failure = *heap.lastFailure();
  const std::uint32_t kiB = machine.config().heapKiB;
  std::string line = "the heap could not give the program " + std::to_string(failure.bytes) + " bytes" +
                     (failure.withinPage ? " within one 64 KiB DMA page" : "") + ": " +
                     std::to_string(failure.freeBytes) + " of its " + std::to_string(heap.end() - heap.first()) +
                     " bytes (--memory=" + std::to_string(kiB) + ") were free, the largest block " +
                     std::to_string(failure.largestFree) + "; ";
  // The same requests on larger heaps, which reach down towards the program's static data.
  const std::uint32_t most =
      std::min<std::uint32_t>(pc::MachineConfig::kMaxHeapKiB, (heap.end() - machine.staticDataEnd()) / 1024);
  for (std::uint32_t larger = kiB + 1; larger <= most; ++larger) {
    const std::optional<bool> holds = heap.wouldHold(heap.end() - larger * 1024);
    if (!holds) return line + "too many requests to tell which --memory would hold them";
    // What the program would ask for after it is not known: this is the least it needs.
    if (*holds) return line + "it needs at least --memory=" + std::to_string(larger);
  }
  return line + "no --memory up to " + std::to_string(pc::MachineConfig::kMaxHeapKiB) + " would hold it";
}

}  // namespace host
