/*
 * Flattens a `ModuleData` into the bytes of a module file. Everything is appended to one vector
 * from front to back, so the order of the pushes is the file layout: title, sample headers, order
 * table, tag, patterns, then sample data. A value that fails a check ends the process, so a caller
 * never receives partial output.
 */
#include "mod_file.hpp"

#include <cstdio>
#include <cstdlib>

namespace compose {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "compose_song: %s\n", what.c_str());
  std::exit(1);
}

// Writes exactly `width` bytes, padded with zeros. Text that fills the field gets no terminator.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  if (text.size() > width) Fail("text too long: " + text);
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

// Stores a byte count as a 16-bit count of words, high byte first: 1000 bytes become 500, written
// as 01 F4. The limit 0x1FFFE is 65535 words.
void PutWords(std::vector<uint8_t>& out, uint32_t bytes, const std::string& what) {
  if (bytes % 2 != 0 || bytes > 0x1FFFE) Fail("odd or oversized byte count in " + what);
  const uint32_t words = bytes / 2;
  out.push_back(uint8_t(words >> 8));
  out.push_back(uint8_t(words & 0xFF));
}

}  // namespace

std::vector<uint8_t> SerializeModule(const ModuleData& module) {
  std::vector<uint8_t> out;
  PutText(out, module.title, 20);
  for (const SampleData& s : module.samples) {
    PutText(out, s.name, 22);
    PutWords(out, uint32_t(s.data.size()), s.name);
    out.push_back(0);  // finetune
    if (s.volume > 64) Fail("volume above 64 in " + s.name);
    out.push_back(s.volume);
    if (s.repeatLength == 0) {
      // The usual spelling of "no loop": start 0, length one word.
      PutWords(out, 0, s.name);
      PutWords(out, 2, s.name);
    } else {
      if (s.repeatStart + s.repeatLength > s.data.size()) Fail("loop outside the sample in " + s.name);
      PutWords(out, s.repeatStart, s.name);
      PutWords(out, s.repeatLength, s.name);
    }
  }
  if (module.order.empty() || module.order.size() > 128) Fail("song length out of range");
  out.push_back(uint8_t(module.order.size()));
  out.push_back(127);  // restart byte as ProTracker writes it
  for (size_t i = 0; i < 128; ++i) {
    const uint8_t p = i < module.order.size() ? module.order[i] : 0;
    // The check covers the zero padding too, so at least one pattern must exist.
    if (p >= module.patterns.size()) Fail("order list names a missing pattern");
    out.push_back(p);
  }
  for (char c : std::string("M.K.")) out.push_back(uint8_t(c));
  for (const PatternData& pattern : module.patterns) {
    for (const auto& row : pattern.rows) {
      for (const Cell& c : row) {
        if (c.period > 0xFFF || c.command > 0xF) Fail("cell value out of range");
        // The instrument number is split over two bytes: instrument 0x12, period 0x358 and command
        // 0xC give 13 58 2C, then the parameter.
        out.push_back(uint8_t((c.instrument & 0xF0) | (c.period >> 8)));
        out.push_back(uint8_t(c.period & 0xFF));
        out.push_back(uint8_t(((c.instrument & 0x0F) << 4) | c.command));
        out.push_back(c.param);
      }
    }
  }
  // No offsets are stored, so the data must follow in header order.
  for (const SampleData& s : module.samples)
    for (int8_t v : s.data) out.push_back(uint8_t(v));
  return out;
}

}  // namespace compose
