// The song's records (instrument headers with their sample data, pattern cells, the module) and
// the loader that fills the player's one song, CurrentModule and its order list
// (player_state.hpp), from a 15- or 31-instrument MOD file of four or eight channels. Patterns
// and sample data live in heap blocks of emulated memory.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/memory.hpp"

constexpr int InstrumentSlots = 31;
constexpr int PatternSlots = 128;
constexpr int OrderListLength = 128;
constexpr std::uint32_t PatternBytes = 2048;  // in memory: 64 rows of 32-byte slots
constexpr int RowsPerPattern = 64;
constexpr int RowSlotBytes = 32;
constexpr int MaxChannels = 8;

struct Instrument {
  std::string name;                // exactly the 22 stored bytes (empty when the layout has none)
  std::uint16_t length = 0;        // bytes
  std::uint8_t volume = 0;         // as stored, not limited to 64
  std::uint16_t repeatStart = 0;   // bytes
  std::uint16_t repeatLength = 0;  // bytes
  pc::FarPtr data;                 // `length` bytes; null when `length` is 0 (nothing allocated)
  bool operator==(const Instrument&) const = default;
};

// The 4 bytes of one channel in one row.
struct PatternCell {
  std::uint8_t bytes[4];

  std::uint8_t instrument() const { return static_cast<std::uint8_t>((bytes[0] & 0xF0) + (bytes[2] >> 4)); }
  std::uint16_t period() const { return static_cast<std::uint16_t>((bytes[0] & 0x0F) * 256 + bytes[1]); }
  std::uint8_t command() const { return bytes[2] & 0x0F; }
  std::uint8_t parameter() const { return bytes[3]; }
};
static_assert(sizeof(PatternCell) == 4);

struct Module {
  std::string title;                                        // exactly the 20 stored bytes
  std::array<Instrument, InstrumentSlots + 1> instruments;  // 1..31; 0 unused
  std::array<pc::FarPtr, PatternSlots> patterns;            // 0..PatternCount-1 hold 2048-byte blocks
  bool operator==(const Module&) const = default;
};

// Reads the module named by ModuleFileName into CurrentModule. Returns false when the file cannot
// be opened, or when its sample lengths add up to more than the span (nothing then allocated).
// A short read stops the program with run-time error 100, a full heap with 203.
bool LoadModule();

// The instrument that a cell's instrument number names; numbers 0 and above 31 name an empty one.
const Instrument& InstrumentOf(std::uint8_t number);
