// The Sound Blaster's DMA output: the bytes taken at the card's rate on each model's paths, the
// interrupt at the tick of the block's last byte, waits on the controller, pause, reset and high
// speed, and the stereo frames the host is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/platform/sound_blaster_fixture.hpp"

using namespace testing_sb;

namespace {

// ---- output timing and what the host hears ----

struct PathCase {
  const char* name;
  CardModel model;
  bool stereoSwitch;                   // Pro mixer register 0x0E bit 1
  std::vector<std::uint8_t> commands;  // sent after the controller is programmed
  std::uint32_t bytes;
  int channels, rate;
  // Time between two bytes taken from the controller, in nanoseconds. In stereo it is half the
  // time of a frame.
  Tick bytePeriod;
};

// The time constant t stands for 256 - t microseconds, per byte with 0x14 and 0x91 but per frame
// with 0xC6. So 211 gives 45 us per byte with 0x14, which the Pro's stereo switch turns into 11111
// frames a second, while 0xC6 in stereo keeps 22222 frames and takes a byte every 22500 ns. With
// 131 a frame lasts 125 us and a stereo byte 62.5 us.
std::vector<PathCase> PathCases() {
  // Both sizes make 1200 frames, and the stereo one is even, so every block ends on a whole frame.
  constexpr std::uint32_t mono = 1200, stereo = 2400;
  return {
      {"plain 0x14 mono",
       CardModel::sb,
       false,
       {0x40, 211, 0x14, Lo(mono), Hi(mono)},
       mono,
       1,
       22222,
       45 * kMicrosecond},
      {"pro 0x14 mono",
       CardModel::pro,
       false,
       {0x40, 211, 0x14, Lo(mono), Hi(mono)},
       mono,
       1,
       22222,
       45 * kMicrosecond},
      {"16 0x14 mono",
       CardModel::sb16,
       false,
       {0x40, 211, 0x14, Lo(mono), Hi(mono)},
       mono,
       1,
       22222,
       45 * kMicrosecond},
      {"pro 0x48/0x91 high-speed stereo",
       CardModel::pro,
       true,
       {0x40, 211, 0x40, 234, 0x48, Lo(stereo), Hi(stereo), 0x91},
       stereo,
       2,
       22727,
       22 * kMicrosecond},
      {"plain given the stereo commands plays mono at the byte rate",
       CardModel::sb,
       false,
       {0x40, 211, 0x40, 234, 0x48, Lo(stereo), Hi(stereo), 0x91},
       stereo,
       1,
       45454,
       22 * kMicrosecond},
      {"pro 0x14 with the stereo switch",
       CardModel::pro,
       true,
       {0x40, 211, 0x14, Lo(stereo), Hi(stereo)},
       stereo,
       2,
       11111,
       45 * kMicrosecond},
      {"16 0xC6 stereo keeps the frame rate",
       CardModel::sb16,
       false,
       {0x40, 211, 0xC6, 0x20, Lo(stereo), Hi(stereo)},
       stereo,
       2,
       22222,
       22500},
      {"16 0xC6 mono",
       CardModel::sb16,
       false,
       {0x40, 211, 0xC6, 0x00, Lo(mono), Hi(mono)},
       mono,
       1,
       22222,
       45 * kMicrosecond},
      {"16 0xC6 at 8000 Hz",
       CardModel::sb16,
       false,
       {0x40, 131, 0xC6, 0x20, Lo(stereo), Hi(stereo)},
       stereo,
       2,
       8000,
       125 * kMicrosecond / 2},
  };
}

TEST(SoundBlasterOutput, InterruptAtTheTickOfTheLastByteAndExactBytesHeard) {
  for (const PathCase& c : PathCases()) {
    FreshMachine m(Card(c.model));
    g_base = 0x220;
    Heard heard;
    Listen(m, heard);
    pc::outb(0x21, 0xFF);  // requests wait in the IRR
    Fill(*m, kBuffer, c.bytes, 0x21);
    if (c.stereoSwitch) MixerWrite(0x0E, 0x02);
    ProgramDma(kDma, kBuffer, c.bytes);
    DspWrite(c.commands);
    // The block command is already in place, and 300 us is more than four byte periods even in the
    // slowest case, so bytes taken through a masked channel would show here.
    m->advanceTo(m->now() + 300 * kMicrosecond);
    EXPECT_TRUE(heard.bytes.empty()) << c.name << ": nothing before the channel is unmasked";
    const Tick start = Unmask(*m, kDma);
    // The first byte is taken at the unmask itself, so n bytes span n - 1 periods: 1200 bytes at
    // 45 us end 53955 us after the start.
    const Tick last = start + (c.bytes - 1) * c.bytePeriod;
    m->advanceTo(last - 1);
    m->ports().read(0x22C, m->now());  // any access to the card brings it up to date
    EXPECT_FALSE(IrrHas(*m, kIrq)) << c.name;
    // The host is given whole frames only. With 2399 stereo bytes due the division rounds down to
    // 2398; in mono all 1199 count.
    const std::size_t dueBytes = c.bytes - 1, wholeFrames = dueBytes / c.channels * c.channels;
    EXPECT_EQ(heard.bytes.size(), wholeFrames) << c.name << ": every byte due by now (in whole frames), and no more";
    m->advanceTo(last);
    EXPECT_TRUE(IrrHas(*m, kIrq)) << c.name << ": interrupt at " << last;
    EXPECT_TRUE(m->soundBlaster()->irqAsserted()) << c.name;
    // With 0xC6 the DSP would go on to another block, but the controller was programmed for one
    // pass and has run out, so this extra time must add no bytes.
    m->advanceTo(last + 50 * kMillisecond);
    EXPECT_EQ(heard.bytes, Memory(*m, kBuffer, c.bytes)) << c.name << ": the buffer, in order, nothing added";
    EXPECT_TRUE(heard.uniform(c.channels, c.rate))
        << c.name << ": " << heard.formats.front().first << " channels at " << heard.formats.front().second;
  }
}

TEST(SoundBlasterOutput, InterruptLineReachesTheRightRequestBit) {
  for (CardModel model : kCards) {
    for (std::uint8_t irq : {2, 3, 5, 7}) {
      FreshMachine m(Card(model, 0x220, irq));
      pc::outb(0x21, 0xFF);
      ProgramDma(kDma, 0x20000, 100);
      DspWrite({0x40, 211, 0x14, Lo(100), Hi(100)});
      Unmask(*m, kDma);
      // 100 bytes at 45 us take 4.5 ms, so the block has ended and its request is waiting in the
      // masked controller.
      m->advanceTo(m->now() + 10 * kMillisecond);
      // Bit 0 is the system timer's request, which can be up at any moment and has nothing to do
      // with the card.
      EXPECT_EQ(m->pic().irr() & 0xFE, 1 << irq) << Name(model) << " irq " << int{irq};
      pc::inb(0x22E);
      EXPECT_EQ(m->pic().irr() & 0xFE, 0) << "reading read-status acknowledges and drops the line";
      EXPECT_FALSE(m->soundBlaster()->irqAsserted());
    }
  }
}

TEST(SoundBlasterOutput, LineAboveSevenIsAssertedButReachesNoController) {
  FreshMachine m(Card(CardModel::sb16, 0x220, 10));
  pc::outb(0x21, 0xFF);
  ProgramDma(kDma, 0x20000, 100);
  DspWrite({0x40, 211, 0x14, Lo(100), Hi(100)});
  Unmask(*m, kDma);
  m->advanceTo(m->now() + 10 * kMillisecond);
  EXPECT_EQ(m->pic().irr() & 0xFE, 0);
  EXPECT_TRUE(m->soundBlaster()->irqAsserted());
  EXPECT_EQ(MixerRead(0x82) & 0x01, 0x01) << "interrupt status shows the 8-bit request";
  EXPECT_EQ(MixerRead(0x80), 0x08) << "interrupt setting: line 10";
  pc::inb(0x22E);
  EXPECT_EQ(MixerRead(0x82) & 0x01, 0x00);
}

TEST(SoundBlasterOutput, NoNewEdgeWhileTheLineIsStillAsserted) {
  FreshMachine m(Card(CardModel::pro));
  pc::outb(0x21, 0xFF);
  ProgramDma(kDma, 0x20000, 100, 0x58);                 // the controller auto-initialises
  DspWrite({0x40, 156, 0x48, Lo(100), Hi(100), 0x1C});  // 100 us per byte, auto-init blocks
  const Tick start = Unmask(*m, kDma);
  const Tick block = 100 * 100 * kMicrosecond;
  // This is the tick of the first block's last byte: byte 99 comes 99 periods after the start, one
  // period short of the full block.
  m->advanceTo(start + block - 100 * kMicrosecond);
  ASSERT_TRUE(IrrHas(*m, kIrq));
  m->pic().acknowledge(kIrq);  // the CPU takes it; the card is not acknowledged
  m->advanceTo(start + 2 * block);
  EXPECT_FALSE(IrrHas(*m, kIrq)) << "second block end: line still up, no edge";
  // Drops the line some time after the second block's end, so the third end, 299 periods from the
  // start, can raise it again.
  pc::inb(0x22E);
  m->advanceTo(start + 3 * block);
  EXPECT_TRUE(IrrHas(*m, kIrq)) << "after the acknowledge the next block end is a new edge";
}

// Mode 0x58 makes the controller reload and offer bytes without end, so only the DSP's
// single-cycle command can stop the output. 300 bytes take 13.5 ms; in 100 ms a card that went on
// would play about seven blocks.
TEST(SoundBlasterOutput, SingleCycleStopsAfterItsBlockEvenWithAnAutoInitChannel) {
  FreshMachine m(Card(CardModel::sb));
  Heard heard;
  Listen(m, heard);
  ProgramDma(kDma, 0x20000, 300, 0x58);
  DspWrite({0x40, 211, 0x14, Lo(300), Hi(300)});
  Unmask(*m, kDma);
  m->advanceTo(m->now() + 100 * kMillisecond);
  EXPECT_EQ(heard.bytes.size(), 300u);
  EXPECT_FALSE(m->soundBlaster()->transferActive());
}

TEST(SoundBlasterOutput, AutoInitRunsUntilTheExitCommand) {
  FreshMachine m(Card(CardModel::pro));
  Heard heard;
  Listen(m, heard);
  Fill(*m, 0x20000, 100, 3);
  ProgramDma(kDma, 0x20000, 100, 0x58);
  DspWrite({0x40, 156, 0x48, Lo(100), Hi(100), 0x1C});
  const Tick start = Unmask(*m, kDma);
  m->advanceTo(start + 250 * 100 * kMicrosecond);  // two and a half blocks
  // Sent about 250 bytes in, during the third block. The exit command lets that block finish, so
  // exactly three passes over the same 100 bytes are expected, although the machine then runs on
  // to the length of twenty blocks.
  DspWrite(0xDA);
  m->advanceTo(start + 20 * 100 * 100 * kMicrosecond);
  std::vector<std::uint8_t> want;
  for (int i = 0; i < 3; ++i) {
    const auto block = Memory(*m, 0x20000, 100);
    want.insert(want.end(), block.begin(), block.end());
  }
  EXPECT_EQ(heard.bytes, want) << "the block in progress is the last";
}

TEST(SoundBlasterOutput, WaitsWhenTheControllerRunsOutAndGoesOnWhenServed) {
  FreshMachine m(Card(CardModel::sb));
  Heard heard;
  Listen(m, heard);
  pc::outb(0x21, 0xFF);
  Fill(*m, 0x20000, 120, 1);
  Fill(*m, 0x30000, 80, 99);
  // The controller holds 120 bytes and the DSP asks for 200, so the transfer stalls 80 bytes short
  // of the block's end.
  ProgramDma(kDma, 0x20000, 120);
  DspWrite({0x40, 211, 0x14, Lo(200), Hi(200)});  // the DSP wants 200 bytes
  Unmask(*m, kDma);
  m->advanceTo(m->now() + 20 * kMillisecond);
  EXPECT_EQ(heard.bytes.size(), 120u);
  EXPECT_FALSE(IrrHas(*m, kIrq)) << "the block has not ended";
  // In the controller's status register the low four bits are terminal counts and the high four
  // are requests, so channel 1 has bits 1 and 5, together 0x22.
  EXPECT_EQ(pc::inb(0x08) & 0x22, 0x22) << "TC on channel 1 and its request still up";
  // Only the controller is programmed again. The DSP gets no new command, as it is still inside
  // its block and holding its request up.
  ProgramDma(kDma, 0x30000, 80);
  const Tick resumed = Unmask(*m, kDma);
  // Of the 80 bytes left the first goes at the unmask, so the last follows 79 periods later, at
  // 3555 us.
  m->advanceTo(resumed + 79 * 45 * kMicrosecond - 1);
  EXPECT_FALSE(IrrHas(*m, kIrq));
  m->advanceTo(resumed + 79 * 45 * kMicrosecond);
  EXPECT_TRUE(IrrHas(*m, kIrq)) << "the waiting byte is taken at the unmask, the rest at the rate";
  auto want = Memory(*m, 0x20000, 120);
  const auto rest = Memory(*m, 0x30000, 80);
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(heard.bytes, want);
  EXPECT_EQ(pc::inb(0x08) & 0x20, 0) << "request down once served";
}

TEST(SoundBlasterOutput, PauseAndContinue) {
  FreshMachine m(Card(CardModel::pro));
  Heard heard;
  Listen(m, heard);
  pc::outb(0x21, 0xFF);
  ProgramDma(kDma, 0x20000, 400);
  DspWrite({0x40, 211, 0x14, Lo(400), Hi(400)});
  const Tick start = Unmask(*m, kDma);
  // Bytes 0 to 100 have been taken by now, which makes 101. The extra 7 us keeps the pause clear
  // of the tick at which a byte is due.
  m->advanceTo(start + 100 * 45 * kMicrosecond + 7 * kMicrosecond);
  // Written directly because DspWrite polls the status port first, and that read would move the
  // clock.
  pc::outb(0x22C, 0xD0);
  const std::size_t before = heard.bytes.size();
  EXPECT_EQ(before, 101u);
  m->advanceTo(m->now() + 30 * kMillisecond);
  EXPECT_EQ(heard.bytes.size(), before) << "paused";
  const Tick resumed = m->now();
  pc::outb(0x22C, 0xD4);
  // Output resumes with a byte at the tick of the continue command, so the 299 bytes left span 298
  // periods.
  const Tick last = resumed + (400 - before - 1) * 45 * kMicrosecond;
  m->advanceTo(last - 1);
  EXPECT_FALSE(IrrHas(*m, kIrq));
  m->advanceTo(last);
  EXPECT_TRUE(IrrHas(*m, kIrq));
  EXPECT_EQ(heard.bytes.size(), 400u);
}

TEST(SoundBlasterOutput, ResetStopsOutput) {
  FreshMachine m(Card(CardModel::sb16));
  Heard heard;
  Listen(m, heard);
  pc::outb(0x21, 0xFF);
  // Both the channel and the 0xC6 command are auto-init, so nothing but the reset can end this
  // transfer.
  ProgramDma(kDma, 0x20000, 1000, 0x58);
  DspWrite({0x40, 211, 0xC6, 0x00, Lo(1000), Hi(1000)});
  Unmask(*m, kDma);
  // Only some 112 of the 1000 bytes have gone by now. No block end has come, so an interrupt
  // request found later could not be an old one.
  m->advanceTo(m->now() + 5 * kMillisecond);
  EXPECT_EQ(DriverReset(), static_cast<int>(pc::SoundBlaster::kResetDelay / kMicrosecond) / 2);
  const std::size_t taken = heard.bytes.size();
  m->advanceTo(m->now() + 100 * kMillisecond);
  EXPECT_EQ(heard.bytes.size(), taken);
  EXPECT_FALSE(IrrHas(*m, kIrq));
  EXPECT_FALSE(m->soundBlaster()->transferActive());
}

TEST(SoundBlasterOutput, HighSpeedLeavesTheDspDeafUntilItsBlockEnds) {
  FreshMachine m(Card(CardModel::pro));
  ProgramDma(kDma, 0x20000, 1000);
  DspWrite({0x40, 234, 0x48, Lo(1000), Hi(1000), 0x91});
  const Tick start = Unmask(*m, kDma);
  m->advanceTo(start + 5 * kMillisecond);
  EXPECT_EQ(pc::inb(0x22C) & 0x80, 0x80);
  // DspWrite would wait for the busy bit to clear and so deliver the command after the block. The
  // direct write puts it on the port while the DSP is deaf.
  pc::outb(0x22C, 0xE1);  // ignored
  // The tick of the last of 1000 bytes at 22 us each; from here the DSP must take commands again.
  m->advanceTo(start + 999 * 22 * kMicrosecond);
  EXPECT_EQ(pc::inb(0x22C) & 0x80, 0);
  EXPECT_EQ(pc::inb(0x22E) & 0x80, 0) << "the version command was not taken";
  DspWrite(0xE1);
  // Time for the write's busy period to pass and the reply to become ready.
  m->point(10 * kMicrosecond);
  EXPECT_EQ(pc::inb(0x22E) & 0x80, 0x80);
}

// Five bytes make two frames and leave one byte over. Without a write to 0x0E that byte becomes
// the left half of the next block's first frame, so 5 + 3 bytes give four frames. Writing 0x0E
// between the blocks drops it and starts afresh, so 4 + 2 bytes are heard and the last byte of the
// second block is left waiting.
TEST(SoundBlasterOutput, ProStereoFlipFlopCarriesAnOddByteUnlessRestarted) {
  for (bool restart : {false, true}) {
    FreshMachine m(Card(CardModel::pro));
    Heard heard;
    Listen(m, heard);
    Fill(*m, 0x20000, 5, 10);
    Fill(*m, 0x30000, 3, 50);
    MixerWrite(0x0E, 0x02);
    for (auto [at, n] : {std::pair{0x20000u, 5u}, std::pair{0x30000u, 3u}}) {
      ProgramDma(kDma, at, n);
      DspWrite({0x40, 234, 0x48, Lo(n), Hi(n), 0x91});
      Unmask(*m, kDma);
      // Five bytes at 22 us need about 0.1 ms, so each block has ended before 0x0E is written or
      // the next block is programmed.
      m->advanceTo(m->now() + kMillisecond);
      // The value is the one already in the register; the write itself restarts the pairing, not a
      // change of the stereo bit.
      if (restart && at == 0x20000u) MixerWrite(0x0E, 0x02);
    }
    std::vector<std::uint8_t> want = Memory(*m, 0x20000, 4);
    if (!restart) want.push_back(m->memory()[0x20004]);
    const auto second = Memory(*m, 0x30000, restart ? 2 : 3);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(heard.bytes, want) << (restart ? "0x0E written between the blocks" : "odd byte carried");
    EXPECT_TRUE(heard.uniform(2, 22727));
  }
}

}  // namespace
