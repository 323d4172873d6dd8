// Writes the fuzz target's seed modules, built with the test fixture builder: both layouts, four
// and eight channels, loops, every effect command, and the edge cases of the loader.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/module_builder.hpp"

using testing_pc::Constant;
using testing_pc::ModuleBuilder;
using testing_pc::Ramp;
using testing_pc::Sample;

namespace {

ModuleBuilder EveryEffect(ModuleBuilder b) {
  b.instrument(1, Sample(Ramp(600), 64, 100, 400)).instrument(2, Sample(Constant(300, 0x40), 48));
  b.instrument(3, Sample(Ramp(30), 80, 10, 20)).instrument(4, Sample(Ramp(12), 64, 2, 10));
  const std::uint16_t periods[] = {856, 428, 214, 113, 1712, 30, 0};
  int row = 1;
  for (std::uint8_t command = 0; command < 16; ++command)
    for (std::uint8_t x : {0x00, 0x01, 0x0C, 0xC5, 0xFF}) {
      b.cell(0, row, 1 + row % b.channels(), periods[row % 7], static_cast<std::uint8_t>(1 + row % 4), command, x);
      row = row % 64 + 1;
    }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  int written = 0;
  auto put = [&](const std::string& name, const ModuleBuilder& b) {
    b.writeTo(dir / (name + ".mod"));
    ++written;
  };
  put("mk-effects", EveryEffect(ModuleBuilder{}.order({0, 1, 0}).patternCount(2)));
  put("8chn-effects", EveryEffect(ModuleBuilder{}.eightChannels().order({0, 0})));
  put("flt4", EveryEffect(ModuleBuilder{}.signature("FLT4")));
  put("fifteen", EveryEffect(ModuleBuilder{}.fifteenInstruments().order({0, 0, 0})));
  put("spare-1023", ModuleBuilder{}.patternCount(3).spareBytes(1023, 0x11).instrument(1, Sample(Ramp(200))));
  put("no-patterns", ModuleBuilder{}.patternCount(0).instrument(1, Sample(Ramp(200))).order({5, 7}));
  put("song-length-0", ModuleBuilder{}.songLength(0).cell(0, 1, 1, 428, 1).instrument(1, Sample(Ramp(100))));
  put("long-song", ModuleBuilder{}.order(std::vector<std::uint8_t>(128, 0)).songLength(255).cell(0, 1, 2, 214, 1, 0xB, 0x7F));
  std::printf("%d seed modules in %s\n", written, dir.c_str());
  return 0;
}
