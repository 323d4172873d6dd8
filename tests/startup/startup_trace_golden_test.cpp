// The port trace of the intro's text-mode start-up on the default PC (a Sound Blaster 16 at 220h,
// line 5, channel 1) against a golden file: the port scan and the DSP reset, the interrupt
// detection's test blocks, the mixer probe, the version, and the first blocks of the song with
// their timer interrupts, every access with its time in nanoseconds. The speed test's polls of the
// display status (3DAh) are left out: what they read is the VGA's beam, which its own tests hold.
// Runs of the same access (a poll that sees the same value) are one line with their count and the
// time of the last. The file is tests/startup/golden/text_startup_ports.txt; after a change meant
// to alter what the start-up does at the ports, remake it with
//   MIRKALON_UPDATE_GOLDEN=1 build/tests/startup/startup_tests --gtest_filter='StartupTraceGolden.*'
// (in your build folder), look at the difference, and commit it with the change.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "platform/sound_blaster.hpp"
#include "player/control.hpp"
#include "player/player.hpp"
#include "startup/main_block.hpp"
#include "startup/text_startup.hpp"
#include "tests/support/fresh_machine.hpp"
#include "tests/support/golden_file.hpp"
#include "tests/support/programs.hpp"

namespace {

constexpr std::uint16_t kDisplayStatus = 0x3DA;

// One line per run of equal accesses, the display status left out.
std::string TraceText(std::vector<pc::PortAccess> trace) {
  std::erase_if(trace, [](const pc::PortAccess& a) { return a.port == kDisplayStatus; });
  std::string text;
  char line[96];
  for (std::size_t i = 0; i < trace.size();) {
    const pc::PortAccess& a = trace[i];
    std::size_t n = 1;
    while (i + n < trace.size() && trace[i + n].port == a.port && trace[i + n].write == a.write &&
           trace[i + n].value == a.value)
      ++n;
    if (n == 1) {
      std::snprintf(line, sizeof line, "%12lld %c %03x %02x\n", static_cast<long long>(a.when), a.write ? 'W' : 'R',
                    a.port, a.value);
    } else {
      std::snprintf(line, sizeof line, "%12lld %c %03x %02x x%zu to %lld\n", static_cast<long long>(a.when),
                    a.write ? 'W' : 'R', a.port, a.value, n, static_cast<long long>(trace[i + n - 1].when));
    }
    text += line;
    i += n;
  }
  return text;
}

TEST(StartupTraceGolden, TheTextModeStartUpAndTheFirstBlocks) {
  pc::MachineConfig config;
  config.dosDirectory = testing_pc::AssetsDir();
  testing_pc::FreshMachine m(config);
  int blocksStarted = 0;
  m.tracePorts();
  m.run([&] {
    PlayerInit();
    DataFileName = "mirkalon.dat";
    TextModeStartup();
    LoadMusicData();
    // The song's first blocks: three block ends, each starting the next block from its handler.
    const pc::Tick playing = m->now();
    pc::Delay(3 * SamplesPerBuffer * 1000 / MixRate + 20);
    m->ports().record(nullptr);
    blocksStarted = 0;
    for (const auto& a : m.trace)
      if (a.when >= playing && a.write && a.port == 0x0A && a.value == 1) ++blocksStarted;  // channel 1 unmasked
  });
  EXPECT_EQ(blocksStarted, 3);
  EXPECT_MATCHES_GOLDEN(TraceText(m.trace), "tests/startup/golden/text_startup_ports.txt");
}

}  // namespace
