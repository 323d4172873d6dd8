// A fresh emulated PC for each test, attached as the current machine, with its console text and
// optional port trace captured.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.hpp"

namespace testing_pc {

class FreshMachine {
 public:
  explicit FreshMachine(pc::MachineConfig config = {})
      : machine(std::make_unique<pc::Machine>(std::move(config))),
        attach(std::make_unique<pc::Machine::Attach>(*machine)) {
    machine->hooks.onConsoleOutput = [this](std::string_view text) { console += text; };
  }
  pc::Machine& operator*() { return *machine; }
  pc::Machine* operator->() { return machine.get(); }

  // Runs `program` as the machine's program and returns its exit code.
  template <class F>
  int run(F&& program) {
    return machine->run(std::forward<F>(program));
  }
  void tracePorts() { machine->ports().record(&trace); }

  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<pc::Machine::Attach> attach;
  std::string console;                // everything the console wrote
  std::vector<pc::PortAccess> trace;  // filled after tracePorts()
};

// A machine config with some settings changed: Configured([](auto& c) { c.heapKiB = 64; }).
template <class F>
pc::MachineConfig Configured(F&& change) {
  pc::MachineConfig config;
  change(config);
  return config;
}

// The 25 lines of the text screen, trailing blanks removed.
inline std::vector<std::string> ScreenLines(const pc::Machine& m) {
  std::vector<std::string> lines;
  for (int y = 0; y < 25; ++y) {
    std::string line;
    for (int x = 0; x < 80; ++x) line += static_cast<char>(m.memory()[0xB8000 + (y * 80 + x) * 2]);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace testing_pc
