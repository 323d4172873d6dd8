// The real-mode address space as the system sees it: 1 MiB of bytes reached through
// segment:offset far pointers. Reads and writes through HostPtr are plain computation and cost
// no emulated time; the block moves are interrupt points, and a move that touches video memory
// also costs the time the video bus needs for it.
#pragma once
#include <cstdint>

namespace pc {

struct FarPtr {
  std::uint16_t seg = 0;
  std::uint16_t off = 0;
  // The 20-bit physical address the CPU forms; it wraps at 1 MiB as on an 8086-style bus.
  constexpr std::uint32_t linear() const { return ((std::uint32_t{seg} << 4) + off) & 0xFFFFF; }
  constexpr bool isNull() const { return seg == 0 && off == 0; }
  constexpr bool operator==(const FarPtr&) const = default;
};

constexpr std::uint32_t kMemorySize = 0x100000;
constexpr FarPtr kGraphicsMemory{0xA000, 0};  // mode 13h: 64000 bytes, one palette index each
constexpr FarPtr kTextMemory{0xB800, 0};      // 80x25 cells of character and attribute

// Far pointer for a physical address, normalised to an offset below 16.
constexpr FarPtr FarFromLinear(std::uint32_t linear) {
  return FarPtr{static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 15)};
}

// Host pointer to the byte at p; valid for the life of the machine. For hot loops.
std::uint8_t* HostPtr(FarPtr p);

// Block moves (REP MOVS): byte order ascending; the source is read before anything is written.
void Move(FarPtr source, FarPtr dest, std::uint32_t bytes);
void Move(const void* source, FarPtr dest, std::uint32_t bytes);
void Move(FarPtr source, void* dest, std::uint32_t bytes);
void Fill(FarPtr dest, std::uint32_t bytes, std::uint8_t value);

// Room in the program's own data segment, for tables that a BIOS or a DMA controller must
// reach by address. Handed out once, in order, below the heap; never released.
FarPtr StaticData(std::uint32_t bytes);

}  // namespace pc
