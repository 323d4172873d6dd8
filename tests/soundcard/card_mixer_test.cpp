// The mixer chip: the probe, and the tone, balance and volume settings by model.
#include <gtest/gtest.h>

#include "player/player_state.hpp"
#include "soundcard/card_mixer.hpp"
#include "tests/soundcard/card_test_fixture.hpp"

using namespace testing_card;

namespace {

using MixerTest = CardTest;

// The probe saves register 22h, writes F3h and reads it back. The matching answer marks the chip
// as present and turns stereo on, and the saved 99h is then written back so the volume setting
// survives.
TEST_F(MixerTest, ProbeFindsAMixerAndPutsTheProbeRegisterBack) {
  FakeCard& card = addCard();
  ASSERT_TRUE(ScanPorts());
  card.mixer[0x22] = 0x99;
  StereoEnabled = false;
  m.tracePorts();
  EXPECT_TRUE(ProbeMixer());
  EXPECT_TRUE(SoundCard.mixerPresent);
  EXPECT_TRUE(StereoEnabled);
  // The probe's own reset writes register 0 with 0, so the saved value is the reset one here.
  const std::vector<Access> expected = {W(0x224, 0x00), W(0x225, 0x00), W(0x224, 0x22), R(0x225, 0x99), W(0x224, 0x22),
                                        W(0x225, 0xF3), W(0x224, 0x22), R(0x225, 0xF3), W(0x224, 0x22), W(0x225, 0x99)};
  EXPECT_EQ(Accesses(m.trace), expected);
  EXPECT_EQ(card.mixer[0x22], 0x99);

  // The trace is emptied so that it shows the second call alone. That call must answer from the
  // stored result, without a port access.
  m.trace.clear();
  EXPECT_TRUE(ProbeMixer());  // a second probe answers at once
  EXPECT_TRUE(m.trace.empty());
}

TEST_F(MixerTest, ProbeWithoutAMixerLeavesStereoAlone) {
  addCard({.mixer = false});
  ASSERT_TRUE(ScanPorts());
  // Starting from false means that a true value afterwards could only have come from the probe.
  StereoEnabled = false;
  EXPECT_FALSE(ProbeMixer());
  EXPECT_FALSE(SoundCard.mixerPresent);
  EXPECT_FALSE(StereoEnabled);
}

// The card is plugged in but ScanPorts hasn't run, so the probe has to refuse on the driver's own
// state and not on what the ports answer.
TEST_F(MixerTest, ProbeWithoutADetectedCardTouchesNothing) {
  addCard();
  m.tracePorts();
  EXPECT_FALSE(ProbeMixer());
  EXPECT_TRUE(m.trace.empty());
}

TEST_F(MixerTest, ToneOnA16ModelAndOnOthers) {
  FakeCard& card = addCard();
  ASSERT_TRUE(ScanPorts());
  SoundCard.model16 = true;
  InitMixerTone();
  EXPECT_EQ(card.mixer[0x44], 0xA0);
  EXPECT_EQ(card.mixer[0x45], 0xA0);
  EXPECT_EQ(card.mixer[0x46], 0xC0);
  EXPECT_EQ(card.mixer[0x47], 0xC0);
  // Register 0Eh belongs to the other branch and must stay untouched on a 16 model.
  EXPECT_EQ(card.mixer[0x0E], 0x00);

  SoundCard.model16 = false;
  // A bit is set beforehand to show that the register is read, changed and written back: 02h with
  // 20h added gives 22h, where a plain write would lose the 02h.
  card.mixer[0x0E] = 0x02;
  InitMixerTone();
  EXPECT_EQ(card.mixer[0x0E], 0x22);
}

// Balance 12 is the centre, with both sides at 12 x 16 = C0h. Below it only the right side drops,
// to balance x 16, so 5 gives 50h. Above it only the left side drops, to (24 - balance) x 16, so
// 13 gives 11 x 16 = B0h.
TEST_F(MixerTest, BalanceOnA16Model) {
  FakeCard& card = addCard();
  ASSERT_TRUE(ScanPorts());
  SoundCard.model16 = true;
  struct Case {
    std::uint8_t balance, left, right;
  };
  const Case cases[] = {{12, 0xC0, 0xC0}, {0, 0xC0, 0x00},  {5, 0xC0, 0x50},
                        {13, 0xB0, 0xC0}, {24, 0x00, 0xC0}, {30, 0xA0, 0xC0}};  // 24 - 30 = -6: the low 8 bits of -96
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.balance});
    SetMixerBalance(c.balance);
    EXPECT_EQ(card.mixer[0x32], c.left);
    EXPECT_EQ(card.mixer[0x33], c.right);
  }
}

// Both sides share one register here. Up to 15 the high digit stays at E and the low digit is the
// balance rounded down to even, so 13 gives ECh. From 16 the low digit stays at E and the high one
// falls, from A at 16 to 6 at 20 and 0 at 26. From 28 on, the register is left alone.
TEST_F(MixerTest, BalanceOnOtherModels) {
  FakeCard& card = addCard();
  ASSERT_TRUE(ScanPorts());
  struct Case {
    std::uint8_t balance;
    int written;  // -1: nothing written
  };
  const Case cases[] = {{0, 0xE0},  {1, 0xE0},  {2, 0xE2},  {13, 0xEC}, {12, 0xEC}, {14, 0xEE}, {15, 0xEE},
                        {16, 0xAE}, {20, 0x6E}, {26, 0x0E}, {27, 0x0E}, {28, -1},   {255, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.balance});
    // 55h is not among the expected values, so finding it afterwards proves that nothing was
    // written.
    card.mixer[0x02] = 0x55;
    SetMixerBalance(c.balance);
    EXPECT_EQ(card.mixer[0x02], c.written < 0 ? 0x55 : c.written);
  }
}

TEST_F(MixerTest, MasterVolumeByModel) {
  FakeCard& card = addCard();
  ASSERT_TRUE(ScanPorts());
  MasterVolume = 64;

  SoundCard.model16 = true;
  // The 16 model takes the level times 8 on both sides: 29 x 8 = 232, which is E8h.
  SetMasterVolume(29);
  EXPECT_EQ(card.mixer[0x30], 0xE8);
  EXPECT_EQ(card.mixer[0x31], 0xE8);

  SoundCard.model16 = false;
  SoundCard.mixerPresent = true;
  SetMasterVolume(29);
  EXPECT_EQ(card.mixer[0x22], 0xEE);
  // The older register has coarser steps, so a level as low as 3 comes out as silence.
  SetMasterVolume(3);
  EXPECT_EQ(card.mixer[0x22], 0x00);
  // While the chip does the scaling the software volume has to stay at 64, or the level would be
  // applied twice.
  EXPECT_EQ(MasterVolume, 64);

  SoundCard.mixerPresent = false;
  m.tracePorts();
  SetMasterVolume(29);
  // Without a mixer the level is doubled into the software volume, 29 x 2 = 58.
  EXPECT_EQ(MasterVolume, 58);  // the software volume instead
  EXPECT_TRUE(m.trace.empty());
}

// The port writes are compared in order. In the second list 0Eh is selected twice, once for the
// read that Writes filters out and once for the write of 20h.
TEST_F(MixerTest, TheSettingsAStartingSongMakes) {
  struct Case {
    bool model16;
    std::vector<Access> writes;
  };
  const std::vector<Case> cases = {
      {true,
       {W(0x224, 0x44), W(0x225, 0xA0), W(0x224, 0x45), W(0x225, 0xA0), W(0x224, 0x46), W(0x225, 0xC0), W(0x224, 0x47),
        W(0x225, 0xC0), W(0x224, 0x32), W(0x225, 0xC0), W(0x224, 0x33), W(0x225, 0xC0), W(0x224, 0x30), W(0x225, 0xE8),
        W(0x224, 0x31), W(0x225, 0xE8)}},
      {false,
       {W(0x224, 0x0E), W(0x224, 0x0E), W(0x225, 0x20), W(0x224, 0x02), W(0x225, 0xEC), W(0x224, 0x22),
        W(0x225, 0xEE)}},
  };
  for (const Case& c : cases) {
    testing_pc::FreshMachine machine(NoBuiltInCard());
    FakeCard card(*machine, {});
    ASSERT_TRUE(ScanPorts());
    SoundCard.model16 = c.model16;
    SoundCard.modelPro = !c.model16;
    // The flag is set by hand so that no probe writes enter the trace and the volume still goes to
    // the chip on the older model.
    SoundCard.mixerPresent = true;
    machine.tracePorts();
    InitMixerTone();
    SetMixerBalance(12);
    SetMasterVolume(29);
    EXPECT_EQ(Writes(machine.trace), c.writes);
  }
}

// Once a scan has failed, a read returns FFh without an access, and writes and resets are dropped.
TEST_F(MixerTest, NothingTouchesTheMixerOnceTheCardIsKnownAbsent) {
  ASSERT_FALSE(ScanPorts());
  m.tracePorts();
  MixerWrite(0x22, 1);
  EXPECT_EQ(MixerRead(0x22), 0xFF);
  ResetMixer();
  EXPECT_TRUE(m.trace.empty());
}

}  // namespace
