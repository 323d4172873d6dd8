/*
 * Collects the parts of a module and lays them out as the bytes of a MOD file. The setters store
 * their values, some after a range check, and return the builder so that calls chain. The layout
 * happens in bytes(): header, patterns, spare bytes, then the sample data. Instruments, cells and
 * patterns that do not fit the layout chosen by then stay stored but are left out of the file.
 */
#include "tests/support/module_builder.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_pc {

namespace {
// High byte first, the order of words in a MOD file: 428 (0x01AC) is stored as 01 AC.
void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t word) {
  out[at] = static_cast<std::uint8_t>(word >> 8);
  out[at + 1] = static_cast<std::uint8_t>(word & 0xFF);
}

// Longer text is cut at the width; after shorter text the field keeps what it held, which is zeros
// in bytes().
void PutText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width && i < text.size(); ++i) out[at + i] = static_cast<std::uint8_t>(text[i]);
}
}  // namespace

SampleSpec Sample(std::vector<std::uint8_t> data, std::uint8_t volume, std::uint32_t repeatStart,
                  std::uint32_t repeatLength, std::string name) {
  SampleSpec s;
  s.data = std::move(data);
  s.volume = volume;
  s.repeatStart = repeatStart;
  s.repeatLength = repeatLength;
  s.name = std::move(name);
  return s;
}

// The instrument number is split over two bytes: its high four bits sit beside the top of the
// period, its low four beside the command. Instrument 17, period 428 (0x1AC), command 0xC and
// parameter 0x20 give 11 AC 1C 20. Period bits above the twelfth are dropped.
std::vector<std::uint8_t> EncodeCell(const CellSpec& c) {
  return {static_cast<std::uint8_t>((c.instrument & 0xF0) | ((c.period >> 8) & 0x0F)),
          static_cast<std::uint8_t>(c.period & 0xFF),
          static_cast<std::uint8_t>(((c.instrument & 0x0F) << 4) | (c.command & 0x0F)), c.parameter};
}

ModuleBuilder& ModuleBuilder::title(std::string text) {
  title_ = std::move(text);
  return *this;
}

ModuleBuilder& ModuleBuilder::signature(std::string_view text) {
  if (text.size() != 4) throw std::invalid_argument("a signature has 4 bytes");
  signature_ = std::string(text);
  // Any signature other than 8CHN means four channels here, known to trackers or not.
  channels_ = signature_ == "8CHN" ? 8 : 4;
  return *this;
}

ModuleBuilder& ModuleBuilder::eightChannels() { return signature("8CHN"); }

// Sets the channel count as signature() does, so the later of the two calls decides it.
ModuleBuilder& ModuleBuilder::fifteenInstruments() {
  fifteen_ = true;
  channels_ = 4;
  return *this;
}

ModuleBuilder& ModuleBuilder::instrument(int number, SampleSpec sample) {
  if (number < 1 || number > 31) throw std::invalid_argument("instrument numbers are 1..31");
  if (sample.data.size() % 2 != 0) sample.data.push_back(0);  // the file counts words
  instruments_[number] = std::move(sample);
  return *this;
}

ModuleBuilder& ModuleBuilder::cell(int pattern, int row, int channel, std::uint16_t period, std::uint8_t instrument,
                                   std::uint8_t command, std::uint8_t parameter) {
  if (pattern < 0 || row < 1 || row > 64 || channel < 1 || channel > 8)
    throw std::invalid_argument("cell outside a pattern");
  // A slot counts eight channels to a row even in a four-channel module, so the signature may be
  // chosen after the cells. Row 2, channel 3 is slot 10, which bytes() splits back into row 1 and
  // channel 2, counted from 0. A second cell in the same place replaces the first.
  cells_[pattern][(row - 1) * 8 + (channel - 1)] = CellSpec{period, instrument, command, parameter};
  return *this;
}

ModuleBuilder& ModuleBuilder::order(std::vector<std::uint8_t> patterns) {
  if (patterns.size() > 128) throw std::invalid_argument("the order list has 128 entries");
  order_ = std::move(patterns);
  return *this;
}

ModuleBuilder& ModuleBuilder::songLength(std::uint8_t length) {
  songLength_ = length;
  return *this;
}

ModuleBuilder& ModuleBuilder::patternCount(int count) {
  patternCount_ = count;
  return *this;
}

ModuleBuilder& ModuleBuilder::spareBytes(std::uint32_t count, std::uint8_t value) {
  spare_ = count;
  spareValue_ = value;
  return *this;
}

// A count set by patternCount() wins even when higher patterns are used. Otherwise cells and order
// list both count, so a pattern that is only ordered is stored empty: Playable() has cells in
// pattern 0 alone but orders 0 and 1, and stores 2.
int ModuleBuilder::storedPatterns() const {
  if (patternCount_) return *patternCount_;
  int highest = -1;
  for (const auto& [pattern, cells] : cells_) highest = std::max(highest, pattern);
  for (std::uint8_t p : order_) highest = std::max(highest, static_cast<int>(p));
  return highest + 1;
}

std::vector<std::uint8_t> ModuleBuilder::bytes() const {
  const int instrumentCount = fifteen_ ? 15 : 31;
  // After the 20 title bytes come 30 for each instrument: 20 + 15 * 30 = 470 and 20 + 31 * 30 =
  // 950. Two bytes and 128 order entries follow, which ends the short header at 600 and puts the
  // signature at 1080.
  const std::size_t songLengthAt = fifteen_ ? 470 : 950;
  const std::size_t orderAt = songLengthAt + 2;
  const int patterns = storedPatterns();
  const std::size_t patternBytes = filePatternBytes();
  const std::size_t rowBytes = patternBytes / 64;

  std::vector<std::uint8_t> out(headerBytes() + patterns * patternBytes + spare_, 0);
  PutText(out, 0, title_, 20);
  for (const auto& [number, sample] : instruments_) {
    if (number > instrumentCount) continue;
    const std::size_t at = 20 + 30 * static_cast<std::size_t>(number - 1);
    PutText(out, at, sample.name, 22);
    // A length word set by the test changes this header field only; the sample data at the end is
    // still written in full.
    PutWord(out, at + 22, sample.lengthWord.value_or(static_cast<std::uint16_t>(sample.data.size() / 2)));
    out[at + 24] = sample.finetune;
    out[at + 25] = sample.volume;
    PutWord(out, at + 26, static_cast<std::uint16_t>(sample.repeatStart / 2));
    PutWord(out, at + 28, static_cast<std::uint16_t>(sample.repeatLength / 2));
  }
  out[songLengthAt] = songLength_.value_or(static_cast<std::uint8_t>(order_.size()));
  out[songLengthAt + 1] = 0x7F;
  std::copy(order_.begin(), order_.end(), out.begin() + static_cast<std::ptrdiff_t>(orderAt));
  if (!fifteen_) PutText(out, 1080, signature_, 4);

  for (const auto& [pattern, cells] : cells_) {
    // The output has room for the stored patterns only, so a later one would land in the spare
    // bytes or past the end.
    if (pattern >= patterns) continue;
    for (const auto& [slot, cell] : cells) {
      const int row = slot / 8, channel = slot % 8;
      if (channel >= channels_) continue;
      // With four channels a row takes 16 bytes and a pattern 1024, so pattern 1, row 2, channel
      // 3, counted from 0, is at 1084 + 1024 + 32 + 12 = 2152.
      const std::size_t at = headerBytes() + pattern * patternBytes + row * rowBytes + channel * 4;
      const auto encoded = EncodeCell(cell);
      std::copy(encoded.begin(), encoded.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  // Must come before the samples are appended, as the spare bytes are the tail of the output only
  // until then.
  std::fill(out.end() - spare_, out.end(), spareValue_);
  // Samples go in by instrument number with no gaps, because the file holds no offsets: a reader
  // finds each one by adding up the lengths before it.
  for (int number = 1; number <= instrumentCount; ++number) {
    const auto found = instruments_.find(number);
    if (found != instruments_.end()) out.insert(out.end(), found->second.data.begin(), found->second.data.end());
  }
  return out;
}

std::filesystem::path ModuleBuilder::writeTo(const std::filesystem::path& path) const {
  WriteBytes(path, bytes());
  return path;
}

void ModuleBuilder::WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

ScratchDirectory::ScratchDirectory() {
  // mkdtemp writes the name it picked over the X's, so the string must be writable and afterwards
  // holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "mirkalon-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // With an error code remove_all reports a failure instead of throwing, which a destructor must
  // not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> Constant(std::size_t count, std::uint8_t value) {
  return std::vector<std::uint8_t>(count, value);
}

std::vector<std::uint8_t> Ramp(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

ModuleBuilder Playable() {
  ModuleBuilder b;
  b.instrument(1, Sample(Ramp(2000), 64, 0, 2000));
  b.cell(0, 1, 1, 428, 1);
  b.order({0, 1});
  return b;
}

}  // namespace testing_pc
