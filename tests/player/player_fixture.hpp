// A fresh machine whose DOS directory is a scratch directory, the song side as the program's
// start-up leaves it (the power-on values, then the 22 kHz preset), and the player's buffers.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/control.hpp"
#include "player/player.hpp"
#include "tests/support/fresh_machine.hpp"
#include "tests/support/module_builder.hpp"

namespace testing_pc {

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() : m(ConfigFor(dir)) { StartUp(); }

  // What the start-up does to the song side on a machine just powered on. A case that needs a
  // clean start of its own makes a FreshMachine of ConfigFor(dir) and calls this.
  static void StartUp() {
    ApplyRatePreset(RatePresetNumber);
    AllocatePlayerBuffers();
  }

  static pc::MachineConfig ConfigFor(const ScratchDirectory& directory) {
    pc::MachineConfig config;
    config.dosDirectory = directory.path();
    return config;
  }

  // Writes the module as `name` in the DOS directory and loads it.
  bool Load(const ModuleBuilder& module, const std::string& name = "song.mod") {
    module.writeTo(dir / name);
    ModuleFileName = name;
    return LoadModule();
  }
  void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ModuleBuilder::WriteBytes(dir / name, bytes);
  }

  // One row as the scheduler computes it.
  static void NextRow() {
    AdvanceRow();
    UpdateChannels();
  }

  static std::vector<std::uint8_t> Bytes(pc::FarPtr at, std::size_t count) {
    const std::uint8_t* p = pc::HostPtr(at);
    return std::vector<std::uint8_t>(p, p + count);
  }
  static std::uint16_t Accumulator(pc::FarPtr buffer, std::size_t k) {
    const std::uint8_t* p = pc::HostPtr(buffer) + 2 * k;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }

  ScratchDirectory dir;
  FreshMachine m;
};

}  // namespace testing_pc
