// A machine without its own sound card, the driver in its load-time state as every power-on
// leaves it, and helpers to put a fake card on the bus.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "soundcard/card_setup.hpp"
#include "soundcard/card_state.hpp"
#include "soundcard/dsp.hpp"
#include "tests/soundcard/fake_card.hpp"
#include "tests/support/fresh_machine.hpp"

namespace testing_card {

inline pc::MachineConfig NoBuiltInCard() {
  return testing_pc::Configured([](auto& c) { c.card.model = pc::CardModel::none; });
}

class CardTest : public ::testing::Test {
 protected:
  CardTest() : m(NoBuiltInCard()) {}

  FakeCard& addCard(FakeCard::Config config = {}) {
    cards.push_back(std::make_unique<FakeCard>(*m, config));
    return *cards.back();
  }

  testing_pc::FreshMachine m;
  std::vector<std::unique_ptr<FakeCard>> cards;
};

}  // namespace testing_card
