// The song as a four-channel, 31-instrument "M.K." module, and its exact byte layout.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace compose {

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr int kInstruments = 31;

// One instrument. Lengths and loop values are in bytes and must be even: the file stores words.
struct SampleData {
  std::string name;  // at most 22 characters
  std::vector<int8_t> data;
  uint8_t volume = 0;  // 0..64
  uint32_t repeatStart = 0;
  uint32_t repeatLength = 0;  // 0: no loop
};

struct Cell {
  uint8_t instrument = 0;  // 0: none
  uint16_t period = 0;     // 0: no note
  uint8_t command = 0;
  uint8_t param = 0;

  bool HasEffect() const { return command != 0 || param != 0; }
};

struct PatternData {
  std::array<std::array<Cell, kChannels>, kRows> rows{};
};

struct ModuleData {
  std::string title;  // at most 20 characters
  std::array<SampleData, kInstruments> samples;
  std::vector<PatternData> patterns;
  std::vector<uint8_t> order;  // pattern number of each song position
};

// Bytes of the module file. Fails (message on stderr, exit 1) on values the format cannot hold.
std::vector<uint8_t> SerializeModule(const ModuleData& module);

}  // namespace compose
