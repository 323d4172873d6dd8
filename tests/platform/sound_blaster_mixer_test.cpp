// The Sound Blaster's mixer chips (the Pro's CT1345, the 16's CT1745): registers as they read
// back, the gain the master and voice volumes and the speaker make, and the Pro's stereo switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/platform/sound_blaster_fixture.hpp"

using namespace testing_sb;

namespace {

// ---- mixer chips ----

TEST(SoundBlasterMixer, RegistersReadBackAsTheChipsDo) {
  // The writes are made in order on a fresh machine, then reg is read once and compared with
  // expected.
  struct Case {
    CardModel model;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> writes;
    std::uint8_t reg, expected;
    const char* why;
  };
  // On the Pro a volume reads back as the written value with bits 4 and 0 set, so 0x00 gives 0x11.
  // On the 16 a nibble n written through a Pro register becomes the 5-bit level 2n + 1, so 15
  // gives 31 (0xF8) and 3 gives 7 (0x38). Reading goes the other way by halving: the reset level
  // 24 shows as 12, hence 0xCC.
  const std::vector<Case> cases = {
      {CardModel::pro, {}, 0x22, 0x99, "master after reset: level 4 each side, bits 4 and 0 read 1"},
      {CardModel::pro, {{0x22, 0xF3}}, 0x22, 0xF3, "the driver's probe value reads back"},
      {CardModel::pro, {{0x22, 0x00}}, 0x22, 0x11, "unused bits read 1"},
      {CardModel::pro, {{0x04, 0xFF}}, 0x04, 0xFF, "voice"},
      {CardModel::pro, {}, 0x28, 0x11, "CD volume starts at 0"},
      {CardModel::pro, {{0x0E, 0x02}}, 0x0E, 0x13, "stereo switch"},
      {CardModel::pro, {{0x0E, 0x20}}, 0x0E, 0x31, "output filter off"},
      {CardModel::pro, {{0x0E, 0xFF}}, 0x0E, 0x33, "only bits 5 and 1 store"},
      {CardModel::pro, {{0x02, 0xEC}}, 0x02, 0x0A, "the CT1345 has no register 0x02"},
      {CardModel::pro, {}, 0x30, 0x0A, "no 16 registers on the Pro"},
      {CardModel::pro, {{0x22, 0xF3}, {0x00, 0x00}}, 0x22, 0x99, "mixer reset"},
      {CardModel::sb16, {}, 0x30, 0xC0, "master after reset: 24 of 31"},
      {CardModel::sb16, {{0x30, 0xE8}}, 0x30, 0xE8, "the driver's master 29"},
      {CardModel::sb16, {{0x31, 0xFF}}, 0x31, 0xF8, "5 bits in 7..3"},
      {CardModel::sb16, {{0x44, 0xA0}}, 0x44, 0xA0, "treble"},
      {CardModel::sb16, {{0x47, 0xFF}}, 0x47, 0xF0, "4 bits in 7..4"},
      {CardModel::sb16, {}, 0x46, 0x80, "bass after reset: 0 dB"},
      {CardModel::sb16, {}, 0x22, 0xCC, "the Pro's master register shows the 16's master"},
      {CardModel::sb16, {{0x22, 0xF3}}, 0x22, 0xF3, "the probe value reads back on the 16 too"},
      {CardModel::sb16, {{0x22, 0xF3}}, 0x30, 0xF8, "4-bit 15 lands as 31"},
      {CardModel::sb16, {{0x22, 0xF3}}, 0x31, 0x38, "4-bit 3 lands as 7"},
      {CardModel::sb16, {{0x32, 0x00}}, 0x04, 0x0C, "voice pair seen through register 0x04"},
      {CardModel::sb16, {}, 0x80, 0x02, "interrupt setting: line 5"},
      {CardModel::sb16, {}, 0x81, 0x02, "DMA setting: channel 1"},
      {CardModel::sb16, {{0x80, 0x08}}, 0x80, 0x02, "read only"},
      {CardModel::sb16, {}, 0x0E, 0x0A, "no stereo switch on the 16"},
      {CardModel::sb16, {{0x30, 0x00}, {0x00, 0x01}}, 0x30, 0xC0, "mixer reset"},
      {CardModel::sb, {{0x22, 0xF3}}, 0x22, 0xFF, "no mixer chip: nothing decodes the ports"},
  };
  for (const Case& c : cases) {
    FreshMachine m(Card(c.model));
    g_base = 0x220;
    for (const auto& [reg, value] : c.writes) MixerWrite(reg, value);
    EXPECT_EQ(MixerRead(c.reg), c.expected) << Name(c.model) << " reg " << std::hex << int{c.reg} << ": " << c.why;
    // Depends on the MixerRead just before, which left c.reg in the index port. The plain card
    // decodes neither port, so it gives 0xFF.
    EXPECT_EQ(pc::inb(0x224), c.model == CardModel::sb ? 0xFF : c.reg) << "index port reads back";
  }
}

TEST(SoundBlasterMixer, OutputGainFollowsMasterVoiceAndSpeaker) {
  struct Case {
    CardModel model;
    std::vector<std::uint8_t> dsp;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> mixer;
    double leftDb, rightDb;  // -1000: silent
    const char* why;
  };
  // A marker for silence, which has no finite value in decibels; it is compared by equality and
  // never converted to a gain.
  constexpr double kOff = -1000;
  // Master and voice add up in decibels. On the 16 each step below 31 costs 2 dB: 29 and 24 give
  // -4 and -14, together -18. In the last row 0xF0 sets the master to 31 and 1, so with the voice
  // at its reset level of -14 the sides come to -14 and -74. On the Pro level 7 is 0 dB, 4 is -11
  // and 0 is -46.
  const std::vector<Case> cases = {
      {CardModel::sb, {}, {}, kOff, kOff, "plain: speaker off after power-on"},
      {CardModel::sb, {0xD1}, {}, 0, 0, "plain: no mixer"},
      {CardModel::pro, {0xD1}, {}, -22, -22, "pro defaults: master and voice at -11 dB"},
      {CardModel::pro, {0xD1}, {{0x22, 0xEE}, {0x04, 0xEE}}, 0, 0, "pro full"},
      {CardModel::pro, {0xD1}, {{0x22, 0xE8}, {0x04, 0xEE}}, 0, -11, "pro master left 7, right 4"},
      {CardModel::pro, {0xD1}, {{0x22, 0x0E}, {0x04, 0xEE}}, -46, 0, "pro level 0 is -46 dB"},
      {CardModel::pro, {0xD1}, {{0x02, 0x00}}, -22, -22, "pro ignores register 0x02"},
      {CardModel::pro, {0xD1, 0xD3}, {{0x22, 0xEE}, {0x04, 0xEE}}, kOff, kOff, "pro speaker off"},
      {CardModel::sb16, {}, {}, -28, -28, "16 defaults: 24 and 24"},
      {CardModel::sb16,
       {0xD3},
       {{0x30, 0xF8}, {0x31, 0xF8}, {0x32, 0xF8}, {0x33, 0xF8}},
       0,
       0,
       "16 full, speaker always on"},
      {CardModel::sb16,
       {},
       {{0x30, 0xE8}, {0x31, 0xE8}, {0x32, 0xC0}, {0x33, 0xC0}},
       -18,
       -18,
       "the driver's 29 and 24"},
      {CardModel::sb16, {}, {{0x22, 0xF0}}, -14, -74, "16 through the Pro register: 31 and 1"},
  };
  for (const Case& c : cases) {
    FreshMachine m(Card(c.model));
    g_base = 0x220;
    for (std::uint8_t b : c.dsp) DspWrite(b);
    for (const auto& [reg, value] : c.mixer) MixerWrite(reg, value);
    const pc::SoundBlaster::Gain g = m->soundBlaster()->outputGain();
    auto expect = [&](double db, float got, const char* side) {
      // Silence must be exactly zero. The quietest audible row, -74 dB, is a gain of about 0.0002,
      // so the tolerance of 1e-5 still tells it from silence.
      if (db == kOff)
        EXPECT_EQ(got, 0.0f) << c.why << " " << side;
      else
        EXPECT_NEAR(got, std::pow(10.0, db / 20.0), 1e-5) << c.why << " " << side;
    };
    expect(c.leftDb, g.left, "left");
    expect(c.rightDb, g.right, "right");
  }
}

// The same 200 bytes are played under each combination of bits 1 and 5 of register 0x0E. Only bit
// 1 may change the format; bit 5, the output filter, must leave the channels, the rate and the
// byte count alone.
TEST(SoundBlasterMixer, StereoSwitchDecidesTheProOutput) {
  for (std::uint8_t reg0e : {0x00, 0x02, 0x22, 0x20}) {
    FreshMachine m(Card(CardModel::pro));
    Heard heard;
    Listen(m, heard);
    MixerWrite(0x0E, reg0e);
    ProgramDma(kDma, 0x20000, 200);
    // 234 gives 22 us per byte whatever the switch says: 45454 frames a second in mono, and half
    // that, 22727, when two bytes make a frame.
    DspWrite({0x40, 234, 0x48, Lo(200), Hi(200), 0x91});
    Unmask(*m, kDma);
    // 200 bytes at 22 us need 4.4 ms, so the block is over well before this.
    m->advanceTo(m->now() + 10 * kMillisecond);
    const bool stereo = reg0e & 0x02;
    EXPECT_EQ(m->soundBlaster()->stereoOutput(), stereo);
    EXPECT_TRUE(heard.uniform(stereo ? 2 : 1, stereo ? 22727 : 45454)) << std::hex << int{reg0e};
    // An even count, so in stereo no byte is left waiting for its partner.
    EXPECT_EQ(heard.bytes.size(), 200u);
  }
}

}  // namespace
