// A card that misbehaves on purpose, for the driver tests that need a fault the emulated Sound
// Blaster of platform/ never shows: a DSP that stays busy for good, scripted replies no real DSP
// gives, a DSP 4 without a mixer chip, a card on a port the machine cannot fit one at. Every other
// driver test runs against the emulated card (card_test_fixture.hpp). It has a reset handshake,
// a DSP that can stay busy, scripted replies, block ends after the block's playing time, and a
// mixer register file.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/machine.hpp"

namespace testing_card {

class FakeCard : public pc::IoDevice {
 public:
  struct Config {
    std::uint16_t port = 0x220;
    int irq = 5;        // line raised at a block's end; -1: none
    bool mixer = true;  // a mixer chip answers at port + 4/5
    std::uint8_t versionMajor = 3, versionMinor = 2;
    int busyPolls = 0;  // status reads that show busy before each accepted byte; -1 always
  };

  FakeCard(pc::Machine& machine, Config config) : machine_(machine), config_(config) {
    registration_ = machine.ports().attach(this, config.port, 16);
  }

  std::uint8_t readPort(std::uint16_t port) override {
    switch (port - config_.port) {
      case 0x05: return config_.mixer ? mixer[mixerIndex_] : 0xFF;
      case 0x0A: {
        if (!replies.empty()) {
          data_ = replies.front();
          replies.pop_front();
        }
        return data_;
      }
      case 0x0C:
        if (config_.busyPolls < 0) return 0xFF;
        if (busyLeft_ > 0) {
          --busyLeft_;
          return 0xFF;
        }
        return 0x7F;
      case 0x0E: ++acknowledgements; return 0xFF;
      default: return 0xFF;
    }
  }

  void writePort(std::uint16_t port, std::uint8_t value) override {
    switch (port - config_.port) {
      case 0x04: mixerIndex_ = value; break;
      case 0x05:
        if (config_.mixer) mixer[mixerIndex_] = value;
        break;
      case 0x06:
        if (value == 1) resetHigh_ = true;
        if (value == 0 && resetHigh_) {
          resetHigh_ = false;
          replies.clear();
          data_ = 0xAA;
          pending_.clear();
        }
        break;
      case 0x0C:
        if (config_.busyPolls < 0) break;
        busyLeft_ = config_.busyPolls;
        dspBytes.push_back(value);
        command(value);
        break;
      default: break;
    }
  }

  // The accepted bytes split into commands with their parameter bytes.
  std::vector<std::vector<std::uint8_t>> commands() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < dspBytes.size();) {
      const std::size_t n = std::min(CommandLength(dspBytes[i]), dspBytes.size() - i);
      out.emplace_back(dspBytes.begin() + i, dspBytes.begin() + i + n);
      i += n;
    }
    return out;
  }
  static std::size_t CommandLength(std::uint8_t op) {
    return op == 0x40 ? 2 : op == 0x14 || op == 0x48 ? 3 : op == 0xC6 ? 4 : 1;
  }

  std::array<std::uint8_t, 256> mixer{};
  std::vector<std::uint8_t> dspBytes;  // every byte the DSP accepted
  std::deque<std::uint8_t> replies;    // what the data port shows next, one byte per read
  int acknowledgements = 0;
  int blocksEnded = 0;

 private:
  void command(std::uint8_t value) {
    pending_.push_back(value);
    const std::uint8_t op = pending_.front();
    const std::size_t need = CommandLength(op);
    if (pending_.size() < need) return;
    if (op == 0x40) timeConstant_ = pending_[1];
    if (op == 0x14 || op == 0x48 || op == 0xC6) length_ = (pending_[need - 2] | (pending_[need - 1] << 8)) + 1;
    if (op == 0x14 || op == 0x91 || op == 0xC6 || op == 0x45) startBlock();
    if (op == 0xE1) {
      // Each byte shows for two reads: one that sees it arrive, one that takes it.
      replies = {config_.versionMajor, config_.versionMajor, config_.versionMinor, config_.versionMinor};
    }
    pending_.clear();
  }

  void startBlock() {
    const pc::Tick duration = static_cast<pc::Tick>(length_) * (256 - timeConstant_) * pc::kMicrosecond;
    machine_.events().schedule(machine_.now() + duration, [this] {
      ++blocksEnded;
      if (config_.irq >= 0) machine_.pic().raise(config_.irq);
    });
  }

  pc::Machine& machine_;
  Config config_;
  pc::PortBus::Registration registration_;
  std::uint8_t mixerIndex_ = 0, data_ = 0xFF, timeConstant_ = 0;
  std::uint32_t length_ = 1;
  bool resetHigh_ = false;
  int busyLeft_ = 0;
  std::vector<std::uint8_t> pending_;
};

}  // namespace testing_card
