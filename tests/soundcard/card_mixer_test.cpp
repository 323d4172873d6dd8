// The mixer chip: the probe, and the tone, balance and volume settings by model.
#include <gtest/gtest.h>

#include <cmath>

#include "player/player_state.hpp"
#include "soundcard/card_mixer.hpp"
#include "tests/soundcard/card_test_fixture.hpp"

using namespace testing_card;

namespace {

using pc::CardModel;

class MixerTest : public CardTest {
 protected:
  // Fits `model` and finds it, with the driver's model flags as the start-up sets them.
  void fit(CardModel model) {
    refit({.model = model});
    ASSERT_TRUE(ScanPorts());
    SoundCard.model16 = model == CardModel::sb16;
    SoundCard.modelPro = model == CardModel::pro;
    SoundCard.mixerPresent = model != CardModel::sb;
  }
  std::uint8_t reg(std::uint8_t index) { return card().mixerRegister(index); }
};

TEST_F(MixerTest, ProbeFindsAMixerAndPutsTheProbeRegisterBack) {
  // The probe's own reset writes register 0 with 0, so the saved master is the chip's reset
  // value: level 4 of 7 each side on the CT1345 (bits 4 and 0 read 1), 24 of 31 on the CT1745.
  struct Case {
    CardModel model;
    std::uint8_t master;
  };
  for (const Case c : {Case{CardModel::pro, 0x99}, Case{CardModel::sb16, 0xCC}}) {
    SCOPED_TRACE(static_cast<int>(c.model));
    refit({.model = c.model});
    ASSERT_TRUE(ScanPorts());
    MixerWrite(0x22, 0x00);  // changed before the probe; its reset puts it back
    StereoEnabled = false;
    m.trace.clear();
    m.tracePorts();
    EXPECT_TRUE(ProbeMixer());
    EXPECT_TRUE(SoundCard.mixerPresent);
    EXPECT_TRUE(StereoEnabled);
    const std::vector<Access> expected = {W(0x224, 0x00), W(0x225, 0x00),    W(0x224, 0x22), R(0x225, c.master),
                                          W(0x224, 0x22), W(0x225, 0xF3),    W(0x224, 0x22), R(0x225, 0xF3),
                                          W(0x224, 0x22), W(0x225, c.master)};
    EXPECT_EQ(Accesses(m.trace), expected);
    EXPECT_EQ(reg(0x22), c.master);

    m.trace.clear();
    EXPECT_TRUE(ProbeMixer());  // a second probe answers at once
    EXPECT_TRUE(m.trace.empty());
  }
}

TEST_F(MixerTest, ProbeWithoutAMixerLeavesStereoAlone) {
  refit({.model = CardModel::sb});  // the 2.0 has no mixer chip: its ports read 0xFF
  ASSERT_TRUE(ScanPorts());
  StereoEnabled = false;
  EXPECT_FALSE(ProbeMixer());
  EXPECT_FALSE(SoundCard.mixerPresent);
  EXPECT_FALSE(StereoEnabled);
}

TEST_F(MixerTest, ProbeWithoutADetectedCardTouchesNothing) {
  m.tracePorts();
  EXPECT_FALSE(ProbeMixer());
  EXPECT_TRUE(m.trace.empty());
}

TEST_F(MixerTest, ToneOnA16ModelAndOnOthers) {
  fit(CardModel::sb16);
  m.tracePorts();
  InitMixerTone();
  EXPECT_EQ(reg(0x44), 0xA0);  // treble +4 dB
  EXPECT_EQ(reg(0x45), 0xA0);
  EXPECT_EQ(reg(0x46), 0xC0);  // bass +8 dB
  EXPECT_EQ(reg(0x47), 0xC0);
  for (const auto& a : Writes(m.trace)) EXPECT_NE(a, W(0x224, 0x0E)) << "the 16 has no output filter switch";

  // The Pro keeps its stereo switch and turns the output filter off.
  fit(CardModel::pro);
  MixerWrite(0x0E, 0x02);
  InitMixerTone();
  EXPECT_EQ(reg(0x0E), 0x33);
  EXPECT_TRUE(card().stereoOutput());
}

TEST_F(MixerTest, BalanceOnA16Model) {
  fit(CardModel::sb16);
  struct Case {
    std::uint8_t balance, left, right;
  };
  const Case cases[] = {{12, 0xC0, 0xC0}, {0, 0xC0, 0x00},  {5, 0xC0, 0x50},
                        {13, 0xB0, 0xC0}, {24, 0x00, 0xC0}, {30, 0xA0, 0xC0}};  // 24 - 30 = -6: the low 8 bits of -96
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.balance});
    SetMixerBalance(c.balance);
    EXPECT_EQ(reg(0x32), c.left);
    EXPECT_EQ(reg(0x33), c.right);
  }
}

TEST_F(MixerTest, BalanceOnOtherModels) {
  // The balance goes to register 0x02, which the Pro's CT1345 does not have: the writes reach
  // the card and change nothing heard.
  fit(CardModel::pro);
  MixerWrite(0x22, 0xEE);
  MixerWrite(0x04, 0xEE);
  DspWrite(0xD1);
  const pc::SoundBlaster::Gain gain = card().outputGain();
  struct Case {
    std::uint8_t balance;
    int written;  // -1: nothing written
  };
  const Case cases[] = {{0, 0xE0},  {1, 0xE0},  {2, 0xE2},  {13, 0xEC}, {12, 0xEC}, {14, 0xEE}, {15, 0xEE},
                        {16, 0xAE}, {20, 0x6E}, {26, 0x0E}, {27, 0x0E}, {28, -1},   {255, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.balance});
    m.trace.clear();
    m.tracePorts();
    SetMixerBalance(c.balance);
    const auto expected = c.written < 0
                              ? std::vector<Access>{}
                              : std::vector<Access>{W(0x224, 0x02), W(0x225, static_cast<std::uint8_t>(c.written))};
    EXPECT_EQ(Accesses(m.trace), expected);
    EXPECT_EQ(card().outputGain().left, gain.left);
    EXPECT_EQ(card().outputGain().right, gain.right);
    EXPECT_EQ(reg(0x02), 0x0A) << "no such register";
  }
}

TEST_F(MixerTest, MasterVolumeByModel) {
  MasterVolume = 64;
  fit(CardModel::sb16);
  SetMasterVolume(29);
  EXPECT_EQ(reg(0x30), 0xE8);
  EXPECT_EQ(reg(0x31), 0xE8);
  EXPECT_EQ(MasterVolume, 64);

  // The Pro's 3-bit sides: 29 / 4 = 7 each side; bits 4 and 0 read 1.
  fit(CardModel::pro);
  SetMasterVolume(29);
  EXPECT_EQ(reg(0x22), 0xFF);
  SetMasterVolume(3);
  EXPECT_EQ(reg(0x22), 0x11);
  EXPECT_EQ(MasterVolume, 64);

  fit(CardModel::sb);
  m.tracePorts();
  SetMasterVolume(29);
  EXPECT_EQ(MasterVolume, 58);  // the software volume instead
  EXPECT_TRUE(m.trace.empty());
}

TEST_F(MixerTest, TheSettingsAStartingSongMakes) {
  struct Case {
    CardModel model;
    std::vector<Access> writes;
  };
  // On the Pro the tone reads register 0x0E first: 0x11 after the reset (bits 4 and 0 read 1),
  // written back with the filter bit.
  const std::vector<Case> cases = {
      {CardModel::sb16,
       {W(0x224, 0x44), W(0x225, 0xA0), W(0x224, 0x45), W(0x225, 0xA0), W(0x224, 0x46), W(0x225, 0xC0), W(0x224, 0x47),
        W(0x225, 0xC0), W(0x224, 0x32), W(0x225, 0xC0), W(0x224, 0x33), W(0x225, 0xC0), W(0x224, 0x30), W(0x225, 0xE8),
        W(0x224, 0x31), W(0x225, 0xE8)}},
      {CardModel::pro,
       {W(0x224, 0x0E), W(0x224, 0x0E), W(0x225, 0x31), W(0x224, 0x02), W(0x225, 0xEC), W(0x224, 0x22),
        W(0x225, 0xEE)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.model));
    fit(c.model);
    m.trace.clear();
    m.tracePorts();
    InitMixerTone();
    SetMixerBalance(12);
    SetMasterVolume(29);
    EXPECT_EQ(Writes(m.trace), c.writes);
    DspWrite(0xD1);
    const pc::SoundBlaster::Gain g = card().outputGain();
    // Master 29 of 31 on the 16 (-4 dB) with the voice at 24 (-14 dB); full master on the Pro
    // with its voice at level 4 (-11 dB).
    const double db = c.model == CardModel::sb16 ? -18.0 : -11.0;
    EXPECT_NEAR(g.left, std::pow(10.0, db / 20.0), 1e-5);
    EXPECT_NEAR(g.right, std::pow(10.0, db / 20.0), 1e-5);
  }
}

TEST_F(MixerTest, NothingTouchesTheMixerOnceTheCardIsKnownAbsent) {
  refit({.model = CardModel::none});
  ASSERT_FALSE(ScanPorts());
  m.tracePorts();
  MixerWrite(0x22, 1);
  EXPECT_EQ(MixerRead(0x22), 0xFF);
  ResetMixer();
  EXPECT_TRUE(m.trace.empty());
}

}  // namespace
