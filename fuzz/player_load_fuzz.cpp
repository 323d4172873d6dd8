// libFuzzer target: any bytes as a module file, loaded and then played for a number of rows with
// every row mixed, on an emulated PC freshly powered on. A refused module is fine; a program stop
// other than the loader's own (100 short read, 203 full heap) is a finding, and so is any
// sanitizer report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine.hpp"
#include "player/player.hpp"

namespace {

constexpr int RowsPlayed = 96;

struct Rate {
  std::uint16_t mixRate, pitchShift;
};
constexpr Rate Rates[] = {{8000, 1}, {10000, 5}, {13333, 10}, {16666, 14}, {22222, 19}};

// Where each input is written as a file for the loader to open: in memory (/dev/shm) where the
// system has such a folder, since a file on disk written and truncated for every input costs
// more than loading it.
const std::filesystem::path& ScratchDirectory() {
  // Made once and never destroyed, so that the exit handler can still remove the folder.
  static const std::filesystem::path* const path = [] {
    std::error_code error;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, error) && ::access(shm.c_str(), W_OK) == 0 ? shm
                                                                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "mirkalon-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return new std::filesystem::path(pattern);
  }();
  static const bool removedAtExit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(*path, ignored);
  }) == 0;
  (void)removedAtExit;
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = ScratchDirectory() / "fuzz.mod";
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  // The last byte picks the output mode and the mixing rate, so every path is reachable.
  const std::uint8_t choice = size ? data[size - 1] : 0;

  // One machine for the whole process, powered on afresh for every input.
  static pc::Machine machine;
  pc::MachineConfig config;
  config.dosDirectory = ScratchDirectory();
  machine.powerOn(std::move(config));
  const int code = machine.run([&] {
    AllocatePlayerBuffers();
    StereoEnabled = choice & 1;
    const Rate rate = Rates[(choice >> 1) % std::size(Rates)];
    MixRate = rate.mixRate;
    PitchShift = rate.pitchShift;
    LoopSong = (choice & 0x40) == 0;
    ModuleFileName = "fuzz.mod";
    if (!LoadModule()) return;
    StartSongTiming();
    AdvanceRow();
    UpdateChannels();
    for (int row = 0; row < RowsPlayed && !SongEnded; ++row) {
      BufferMixer();
      BufferToggle = !BufferToggle;
      AdvanceRow();
      UpdateChannels();
    }
  });
  if (code != 0 && code != 100 && code != 203) std::abort();
  return 0;
}
