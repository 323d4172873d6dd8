// Small MOD files built in code for the player's tests: title, instruments with sample data and
// loops, patterns with cells, order list and song length, in the 31-instrument layout (four or
// eight channels) or the 15-instrument one; written to a scratch directory that a test machine
// sees as its DOS current directory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_pc {

struct SampleSpec {
  std::vector<std::uint8_t> data;  // stored bytes (signed 8-bit values); an even count
  std::uint8_t volume = 64;
  std::uint32_t repeatStart = 0;   // bytes, even
  std::uint32_t repeatLength = 0;  // bytes, even; 2 or 0 means no loop in trackers
  std::string name;                // up to 22 characters
  std::uint8_t finetune = 0;
  std::optional<std::uint16_t> lengthWord;  // stored length word when it must differ from data
};

// A sample with only the fields most tests set.
SampleSpec Sample(std::vector<std::uint8_t> data, std::uint8_t volume = 64, std::uint32_t repeatStart = 0,
                  std::uint32_t repeatLength = 0, std::string name = {});

struct CellSpec {
  std::uint16_t period = 0;
  std::uint8_t instrument = 0;
  std::uint8_t command = 0;
  std::uint8_t parameter = 0;
};

// The 4 stored bytes of a cell.
std::vector<std::uint8_t> EncodeCell(const CellSpec& cell);

class ModuleBuilder {
 public:
  ModuleBuilder& title(std::string text);
  // The 4 bytes at offset 1080 in the 31-instrument layout: "M.K." (default), "FLT4", "8CHN"...
  ModuleBuilder& signature(std::string_view text);
  ModuleBuilder& eightChannels();  // "8CHN"
  // The 15-instrument layout: no signature, patterns from offset 600.
  ModuleBuilder& fifteenInstruments();
  ModuleBuilder& instrument(int number, SampleSpec sample);  // 1..31
  // A cell of `pattern` (0-based) at `row` (1..64) and `channel` (1..8).
  ModuleBuilder& cell(int pattern, int row, int channel, std::uint16_t period, std::uint8_t instrument,
                      std::uint8_t command = 0, std::uint8_t parameter = 0);
  ModuleBuilder& order(std::vector<std::uint8_t> patterns);  // song length follows unless set
  ModuleBuilder& songLength(std::uint8_t length);
  ModuleBuilder& patternCount(int count);  // stored patterns; default: one past the highest used
  // Bytes between the last stored pattern and the sample data.
  ModuleBuilder& spareBytes(std::uint32_t count, std::uint8_t value = 0);

  int channels() const { return channels_; }
  // Header length: 1084 or 600.
  std::uint32_t headerBytes() const { return fifteen_ ? 600 : 1084; }
  std::uint32_t filePatternBytes() const { return 64u * 4u * static_cast<std::uint32_t>(channels_); }
  int storedPatterns() const;

  std::vector<std::uint8_t> bytes() const;
  // Writes bytes() to `path` and returns the path.
  std::filesystem::path writeTo(const std::filesystem::path& path) const;
  static void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

 private:
  std::string title_ = "test module";
  std::string signature_ = "M.K.";
  bool fifteen_ = false;
  int channels_ = 4;
  std::map<int, SampleSpec> instruments_;
  std::map<int, std::map<int, CellSpec>> cells_;  // pattern -> (row-1)*8+(channel-1) -> cell
  std::vector<std::uint8_t> order_ = {0};
  std::optional<std::uint8_t> songLength_;
  std::optional<int> patternCount_;
  std::uint32_t spare_ = 0;
  std::uint8_t spareValue_ = 0;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sample bytes: `count` copies of `value`.
std::vector<std::uint8_t> Constant(std::size_t count, std::uint8_t value);
// Sample bytes 0, 1, 2, ... (mod 256), so a read position shows in the value.
std::vector<std::uint8_t> Ramp(std::size_t count);

// A short module that plays: one looping instrument, one note, two positions.
ModuleBuilder Playable();

}  // namespace testing_pc
