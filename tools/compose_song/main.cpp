// compose_song OUTPUT: writes the intro's music module to OUTPUT. The same bytes every run.
#include <cstdio>
#include <fstream>
#include <string>

#include "mod_file.hpp"
#include "score.hpp"
#include "song.hpp"

namespace {

constexpr size_t kMaxFileBytes = 200 * 1024;  // the module must fit the intro's heap
constexpr size_t kMinPositions = 26;
constexpr int kTitleRow = 49;           // the show leaves its title on this row of position 1
constexpr uint32_t kUnplayedTail = 20;  // bytes at the end of a sample the mixer never reaches

// Checks what the player and the show rely on; any failure ends the tool.
void Validate(const compose::ModuleData& m, size_t fileBytes) {
  using compose::Fail;
  if (fileBytes >= kMaxFileBytes) Fail("module too large: " + std::to_string(fileBytes) + " bytes");
  if (m.order.size() < kMinPositions) Fail("fewer than 26 song positions");
  for (const compose::SampleData& s : m.samples) {
    if (s.data.empty()) continue;
    if (s.repeatLength < 10 || s.repeatStart + s.repeatLength + kUnplayedTail != s.data.size())
      Fail("loop of " + s.name + " does not end 20 bytes before the sample");
    for (uint32_t i = 0; i < kUnplayedTail; ++i)
      if (s.data[s.repeatStart + s.repeatLength + i] != s.data[s.repeatStart + i])
        Fail("last bytes of " + s.name + " do not continue its loop");
  }
  const compose::PatternData& first = m.patterns[m.order[0]];
  for (int r = 0; r < kTitleRow; ++r)
    for (const compose::Cell& c : first.rows[size_t(r)])
      if (c.command == 0xB || c.command == 0xD) Fail("position 1 breaks off before the title row");
  for (const compose::PatternData& p : m.patterns) {
    for (const auto& row : p.rows) {
      for (const compose::Cell& c : row) {
        if ((c.period != 0) != (c.instrument != 0)) Fail("a note without instrument or the reverse");
        if (c.instrument != 0 && m.samples[size_t(c.instrument - 1)].data.empty())
          Fail("a note on an empty instrument");
        if (c.command == 0xE && c.param != 0xC0) Fail("only EC0 cuts the same way in every player");
        if (c.command == 0xD && c.param != 0) Fail("pattern breaks go to row 1");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: compose_song OUTPUT\n");
    return 2;
  }
  const compose::ModuleData module = compose::BuildSong();
  const std::vector<uint8_t> bytes = compose::SerializeModule(module);
  Validate(module, bytes.size());
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "compose_song: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
