// The program's heap in conventional memory, shaped like a DOS program's run-time heap.
// Exhaustion is not reported to the caller: it stops the program with run-time error 203.
#pragma once
#include <cstdint>

#include "platform/memory.hpp"

namespace pc {

enum class Placement : std::uint8_t {
  anywhere,
  withinDmaPage,  // never straddles a 64 KiB physical boundary (8237 address wrap)
};

// Allocates `bytes` (at least 1) bytes; contents are undefined (not cleared).
FarPtr GetMem(std::uint32_t bytes, Placement placement = Placement::anywhere);
// Releases a block; size must be the size it was allocated with.
void FreeMem(FarPtr block, std::uint32_t bytes);
std::uint32_t MemAvail();  // total free bytes
std::uint32_t MaxAvail();  // largest free block

}  // namespace pc
