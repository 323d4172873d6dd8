// The Sound Blaster under a driver's double-buffered chain, each block started from the card's
// interrupt: every block heard in order on each model, whatever the foreground's steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/interrupts.hpp"
#include "tests/platform/sound_blaster_fixture.hpp"

using namespace testing_sb;

namespace {

// ---- the driver's double-buffered chain, run from the card's interrupt ----

struct Chain {
  CardModel model;
  bool stereo;
  std::vector<std::uint32_t> blockBytes;
  std::uint32_t buffers[2] = {0x40000, 0x41000};
  // Index of the block the next interrupt will start; the test starts block 0 itself and then sets
  // this to 1.
  std::size_t next = 0;
  int toggle = 0;
  // Length last sent with 0xC6. It begins at 0, which no block has, so the first block on the 16
  // gets the full command.
  std::uint32_t lastLength = 0;
  int interrupts = 0;
};
Chain g_chain;

// The DSP is given its block while ProgramDma still holds the channel masked, so no byte moves
// until the last line opens the channel.
void PlayChainBlock(int buffer, std::uint32_t n) {
  Chain& c = g_chain;
  DspWrite({0x40, 211});
  // 211 means 256 - 211 = 45 us, or 22222 Hz. Here the period is per byte, not per frame, so
  // stereo replaces it with 256 - 234 = 22 us: 45454 bytes, or 22727 frames, a second.
  if (c.model != CardModel::sb16 && c.stereo) DspWrite({0x40, 234});
  ProgramDma(kDma, c.buffers[buffer], n);
  if (c.model == CardModel::sb16) {
    // Lengths 1000, 1000, 600, 600, 1000 go out as 0xC6, 0x45, 0xC6, 0x45, 0xC6.
    if (n == c.lastLength) {
      DspWrite(0x45);
    } else {
      DspWrite({0xC6, static_cast<std::uint8_t>(c.stereo ? 0x20 : 0x00), Lo(n), Hi(n)});
      c.lastLength = n;
    }
  } else if (c.stereo) {
    DspWrite({0x48, Lo(n), Hi(n), 0x91});
  } else {
    DspWrite({0x14, Lo(n), Hi(n)});
  }
  pc::outb(0x0A, kDma);
}

void ChainInterrupt() {
  // This read drops the card's interrupt line. It has to come before the next block ends, or that
  // end would make no new edge and the chain would stop.
  pc::inb(g_base + 0x0E);
  ++g_chain.interrupts;
  if (g_chain.next < g_chain.blockBytes.size()) {
    PlayChainBlock(g_chain.toggle, g_chain.blockBytes[g_chain.next++]);
    g_chain.toggle ^= 1;
  }
  pc::outb(0x20, 0x20);
}

TEST(SoundBlasterChain, EveryBlockIsHeardInOrder) {
  struct Case {
    const char* name;
    CardModel model;
    bool stereo;
    std::vector<std::uint32_t> blockBytes;
    int channels, rate;
  };
  const std::vector<Case> cases = {
      {"plain mono, 0x14 per block", CardModel::sb, false, {500, 500, 500, 500}, 1, 22222},
      {"pro stereo, 0x48/0x91 per block", CardModel::pro, true, {1000, 1000, 1000, 1000}, 2, 22727},
      {"16 stereo, 0xC6 then 0x45, again 0xC6 when the length changes",
       CardModel::sb16,
       true,
       {1000, 1000, 600, 600, 1000},
       2,
       22222},
  };
  // The foreground either polls in small steps or runs long stretches (a screen copy) between
  // interrupt points; the handler's waits for the DSP must stay as short either way.
  const Tick steps[] = {50 * kMicrosecond, 14 * kMillisecond, 50 * kMicrosecond};
  for (const Case& c : cases) {
    // Runs 0 and 2 use the same step, so their bytes and end ticks must match exactly; run 1 is
    // held only to the wanted bytes.
    std::vector<std::uint8_t> runs[3];
    Tick ends[3] = {};
    for (int run = 0; run < 3; ++run) {
      FreshMachine m(Card(c.model));
      g_mostBusyPolls = 0;
      g_base = 0x220;
      Heard heard;
      Listen(m, heard);
      // The members not named here fall back to their defaults, which clears the counters and
      // lastLength left by the previous run.
      g_chain = Chain{c.model, c.stereo, c.blockBytes};
      Fill(*m, g_chain.buffers[0], 0x1000, 0x11);
      Fill(*m, g_chain.buffers[1], 0x1000, 0x77);
      if (c.model == CardModel::pro) MixerWrite(0x0E, 0x02);
      pc::SetIntVec(8 + kIrq, pc::VectorFor(&ChainInterrupt));
      pc::outb(0x21, pc::inb(0x21) & ~(1 << kIrq));
      PlayChainBlock(0, c.blockBytes[0]);
      g_chain.next = 1;
      g_chain.toggle = 1;
      // A lost interrupt ends the loop after one second of machine time and fails the count below,
      // instead of hanging the test.
      const Tick limit = m->now() + pc::kSecond;
      while (g_chain.interrupts < static_cast<int>(c.blockBytes.size()) && m->now() < limit) m->point(steps[run]);
      ends[run] = m->now();
      m->point(20 * kMillisecond);
      EXPECT_EQ(g_chain.interrupts, static_cast<int>(c.blockBytes.size())) << c.name;
      std::vector<std::uint8_t> want;
      // Block 0 comes from buffer 0 and the toggle flips after each start, so even blocks are read
      // from buffer 0 and odd ones from buffer 1, each from the buffer's beginning.
      for (std::size_t k = 0; k < c.blockBytes.size(); ++k) {
        const auto block = Memory(*m, g_chain.buffers[k % 2], c.blockBytes[k]);
        want.insert(want.end(), block.begin(), block.end());
      }
      EXPECT_EQ(heard.bytes.size(), want.size()) << c.name;
      EXPECT_EQ(heard.bytes, want) << c.name;
      EXPECT_TRUE(heard.uniform(c.channels, c.rate)) << c.name;
      EXPECT_LE(g_mostBusyPolls, pc::SoundBlaster::kWriteBusy / kMicrosecond) << c.name << ", steps of " << steps[run];
      runs[run] = heard.bytes;
    }
    EXPECT_EQ(runs[0], runs[2]) << c.name << ": deterministic";
    EXPECT_EQ(ends[0], ends[2]) << c.name << ": deterministic";
  }
}

}  // namespace
