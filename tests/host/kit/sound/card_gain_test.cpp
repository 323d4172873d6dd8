/*
 * Checks the stereo gain read from an emulated machine, once with no card and once after code run
 * inside it has set the mixer through its ports.
 */
#include "host/kit/sound/card_gain.hpp"

#include <gtest/gtest.h>

#include "platform/ports.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

TEST(CardGain, NoCardPlaysAtUnity) {
  testing_pc::FreshMachine m(testing_pc::Configured([](auto& c) { c.card.model = pc::CardModel::none; }));
  const host::StereoGain g = host::CardOutputGain(*m);
  EXPECT_EQ(g.left, 1.0f);
  EXPECT_EQ(g.right, 1.0f);
}

TEST(CardGain, SpeakersFollowTheMixerSideBySide) {
  testing_pc::FreshMachine m;  // a 16 at 220h
  m.run([] {
    auto mixer = [](std::uint8_t reg, std::uint8_t value) {
      // The index goes first: it selects the register that the write to 225h then fills.
      pc::outb(0x224, reg);
      pc::outb(0x225, value);
    };
    mixer(0x30, 0xF8);  // master left: full
    mixer(0x31, 0x00);  // master right: least
    mixer(0x32, 0xF8);  // voice, both sides: full
    mixer(0x33, 0xF8);
  });
  const host::StereoGain g = host::CardOutputGain(*m);
  EXPECT_GT(g.left, 0.5f);
  // Voice is equal on both sides, so the gap comes from the master registers alone.
  EXPECT_LT(g.right, g.left / 10);
}

}  // namespace
