// The Sound Blaster's DSP against what a real card answers: the reset handshake, the status
// ports, the replies and their latch, and the commands and parameter counts of each model.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/platform/sound_blaster_fixture.hpp"

using namespace testing_sb;

namespace {

// ---- reset, status and replies ----

TEST(SoundBlasterDsp, AaAppearsExactlyAfterTheResetDelay) {
  for (CardModel model : kCards) {
    FreshMachine m(Card(model));
    auto& bus = m->ports();
    pc::outb(0x226, 1);
    const Tick released = m->now();
    pc::outb(0x226, 0);
    const Tick ready = released + pc::SoundBlaster::kResetDelay;
    m->advanceTo(ready - 1);
    EXPECT_EQ(bus.read(0x22E, m->now()) & 0x80, 0) << Name(model) << ": nothing to read yet";
    EXPECT_NE(bus.read(0x22A, m->now()), 0xAA) << Name(model);
    EXPECT_EQ(bus.read(0x22C, m->now()) & 0x80, 0x80) << Name(model) << ": busy while starting";
    m->advanceTo(ready);
    EXPECT_EQ(bus.read(0x22E, m->now()) & 0x80, 0x80) << Name(model);
    EXPECT_EQ(bus.read(0x22C, m->now()) & 0x80, 0) << Name(model);
    EXPECT_EQ(bus.read(0x22A, m->now()), 0xAA) << Name(model);
    EXPECT_EQ(bus.read(0x22E, m->now()), 0x7F) << Name(model) << ": the byte has been read";
  }
}

TEST(SoundBlasterDsp, DriverResetLoopFindsTheCardWellWithinItsRounds) {
  // The 0 goes out 1 us after the 1; each round reads twice at 1 us per access.
  const int delayUs = static_cast<int>(pc::SoundBlaster::kResetDelay / kMicrosecond);
  for (CardModel model : kCards) {
    for (std::uint16_t base : {0x220, 0x240, 0x280}) {
      FreshMachine m(Card(model, base));
      g_base = base;
      EXPECT_EQ(DriverReset(), delayUs / 2) << Name(model) << " at " << std::hex << base;
      g_base = 0x210;
      EXPECT_EQ(DriverReset(), 0) << "nothing answers at 210h when the card is at " << std::hex << base;
      g_base = 0x220;
    }
  }
}

TEST(SoundBlasterDsp, NoCardLeavesEveryPortUndecoded) {
  FreshMachine m(Card(CardModel::none));
  EXPECT_EQ(m->soundBlaster(), nullptr);
  g_base = 0x220;
  EXPECT_EQ(DriverReset(), 0);
  pc::outb(0x224, 0x22);
  pc::outb(0x225, 0xF3);
  pc::outb(0x22C, 0xE1);
  m->point(kMillisecond);
  for (std::uint16_t port = 0x220; port < 0x230; ++port) EXPECT_EQ(pc::inb(port), 0xFF) << std::hex << port;
  pc::outb(0x0C, 0);
  pc::outb(0x02, 0x34);
  pc::outb(0x0C, 0);
  EXPECT_EQ(pc::inb(0x02), 0x34) << "the DMA controller is on the motherboard, card or not";
}

TEST(SoundBlasterDsp, WriteStatusIsBusyBrieflyAfterEachByte) {
  FreshMachine m(Card(CardModel::pro));
  auto& bus = m->ports();
  const Tick written = m->now();
  pc::outb(0x22C, 0xD1);
  for (Tick t = written; t < written + pc::SoundBlaster::kWriteBusy; t += kMicrosecond) {
    m->advanceTo(t);
    EXPECT_EQ(bus.read(0x22C, m->now()), 0xFF) << "at +" << (t - written) << " ns";
  }
  m->advanceTo(written + pc::SoundBlaster::kWriteBusy);
  EXPECT_EQ(bus.read(0x22C, m->now()), 0x7F);
}

TEST(SoundBlasterDsp, RepliesAsTheRealModels) {
  struct Case {
    CardModel model;
    std::vector<std::uint8_t> command;
    std::vector<std::uint8_t> reply;
  };
  const std::vector<Case> cases = {
      {CardModel::sb, {0xE1}, {2, 1}},
      {CardModel::pro, {0xE1}, {3, 2}},
      {CardModel::sb16, {0xE1}, {4, 5}},
      {CardModel::pro, {0xE0, 0x5A}, {0xA5}},
      {CardModel::sb, {0xE4, 0x3C, 0xE8}, {0x3C}},
      {CardModel::pro, {0xD8}, {0x00}},
      {CardModel::pro, {0xD1, 0xD8}, {0xFF}},
      {CardModel::sb16, {0xD3, 0xD8}, {0xFF}},  // the 16's output cannot be switched off
  };
  for (const Case& c : cases) {
    FreshMachine m(Card(c.model));
    for (std::uint8_t b : c.command) DspWrite(b);
    const Tick written = m->now() - kMicrosecond;  // the last byte's write
    m->advanceTo(written + pc::SoundBlaster::kWriteBusy - 1);
    EXPECT_EQ(m->ports().read(0x22E, m->now()) & 0x80, 0) << Name(c.model) << ": reply not ready while busy";
    m->advanceTo(written + pc::SoundBlaster::kWriteBusy);
    std::vector<std::uint8_t> got;
    // The next byte reaches the latch a moment after the last one was read: poll for it.
    for (int polls = 0; polls < 20; ++polls)
      if (pc::inb(0x22E) & 0x80) {
        got.push_back(pc::inb(0x22A));
        polls = 0;
      }
    EXPECT_EQ(got, c.reply) << Name(c.model) << " command " << std::hex << int{c.command[0]};
    EXPECT_EQ(pc::inb(0x22A), c.reply.back()) << "with nothing waiting the data port repeats its last byte";
  }
}

TEST(SoundBlasterDsp, ParameterCountsFollowTheModel) {
  // 0xC6 is a DSP 4 command with three parameters; older DSPs take no parameters for it, so the
  // 0xE1 that follows is a command of its own there.
  for (CardModel model : kCards) {
    FreshMachine m(Card(model));
    DspWrite({0xC6, 0xE1});
    m->point(kMillisecond);
    const bool replied = pc::inb(0x22E) & 0x80;
    EXPECT_EQ(replied, model != CardModel::sb16) << Name(model);
  }
}

TEST(SoundBlasterDsp, EachModelRunsOnlyTheCommandsOfItsDsp) {
  // Each case starts 16-byte blocks from an auto-init channel at 8000 Hz and listens for 20 ms,
  // time for ten blocks. A command the model lacks is ignored and takes no parameters, so its
  // parameter bytes (0x00, 0x0F: not commands of any model) are ignored in turn.
  enum class Heard16 { nothing, oneBlock, goesOn };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Heard16 sb, pro, sb16;
  };
  using enum Heard16;
  const std::vector<Case> cases = {
      {"0x14 single-cycle", {0x14, 0x0F, 0x00}, oneBlock, oneBlock, oneBlock},
      {"0x48, 0x1C auto-init", {0x48, 0x0F, 0x00, 0x1C}, goesOn, goesOn, goesOn},
      {"0x48, 0x91 high-speed single-cycle", {0x48, 0x0F, 0x00, 0x91}, oneBlock, oneBlock, oneBlock},
      {"0x48, 0x90 high-speed auto-init", {0x48, 0x0F, 0x00, 0x90}, goesOn, goesOn, goesOn},
      {"0x14, then 0x45 continue in auto-init", {0x14, 0x0F, 0x00, 0x45}, oneBlock, oneBlock, goesOn},
      {"0xC0 8-bit single-cycle", {0xC0, 0x00, 0x0F, 0x00}, nothing, nothing, oneBlock},
      {"0xC4 8-bit auto-init", {0xC4, 0x00, 0x0F, 0x00}, nothing, nothing, goesOn},
      {"0xC6 8-bit auto-init, FIFO", {0xC6, 0x00, 0x0F, 0x00}, nothing, nothing, goesOn},
      {"0xC2 8-bit single-cycle, FIFO", {0xC2, 0x00, 0x0F, 0x00}, nothing, nothing, oneBlock},
      {"0xDA after 0x1C ends auto-init", {0x48, 0x0F, 0x00, 0x1C, 0xDA}, oneBlock, oneBlock, oneBlock},
  };
  for (const Case& c : cases) {
    for (CardModel model : kCards) {
      FreshMachine m(Card(model));
      g_base = 0x220;
      Heard heard;
      Listen(m, heard);
      ProgramDma(1, 0x20000, 4096, 0x58);
      Unmask(*m, 1);
      DspWrite(c.bytes);
      m->advanceTo(m->now() + 20 * kMillisecond);
      const Heard16 want = model == CardModel::sb ? c.sb : model == CardModel::pro ? c.pro : c.sb16;
      const std::size_t n = heard.bytes.size();
      const Heard16 got = n == 0 ? nothing : n == 16 ? oneBlock : n > 16 ? goesOn : Heard16{99};
      EXPECT_EQ(got, want) << Name(model) << ", " << c.what << ": " << n << " bytes heard";
    }
  }
}

TEST(SoundBlasterDsp, CommandTablesAgreeWithTheModels) {
  // The tables themselves: what each DSP runs of the commands a driver may send.
  struct Case {
    std::uint8_t command;
    int parameters;  // on the models that run it
    bool sb, pro, sb16;
  };
  const std::vector<Case> cases = {
      {0x14, 2, true, true, true},   {0x1C, 0, true, true, true},   {0x40, 1, true, true, true},
      {0x41, 2, false, false, true}, {0x45, 0, false, false, true}, {0x48, 2, true, true, true},
      {0x90, 0, true, true, true},   {0x91, 0, true, true, true},   {0xA8, 0, false, true, false},
      {0xB6, 3, false, false, true}, {0xC0, 3, false, false, true}, {0xC6, 3, false, false, true},
      {0xCF, 3, false, false, true}, {0xD8, 0, true, true, true},   {0xD9, 0, false, false, true},
      {0xDA, 0, true, true, true},   {0xE1, 0, true, true, true},   {0xE4, 1, true, true, true},
  };
  for (const Case& c : cases) {
    for (CardModel model : kCards) {
      const auto& table = pc::SoundBlaster::CommandsOf(model);
      const bool runs = model == CardModel::sb ? c.sb : model == CardModel::pro ? c.pro : c.sb16;
      EXPECT_EQ(table.runs[c.command], runs) << Name(model) << std::hex << " command " << int{c.command};
      EXPECT_EQ(table.parameters[c.command], runs ? c.parameters : 0)
          << Name(model) << std::hex << " command " << int{c.command};
    }
  }
}

TEST(SoundBlasterDsp, LatchHoldsEachReplyByteForTheNextRead) {
  // A reader that waits for the data port to leave the reset answer and then reads it once more,
  // twice over, must see the major and then the minor version: the latch keeps a byte until the
  // DSP, a moment after the read, puts the next one there.
  for (CardModel model : kCards) {
    FreshMachine m(Card(model));
    auto read = [] {
      for (int i = 0; i < 100 && pc::inb(0x22A) == 0xAA; ++i) {
      }
      return pc::inb(0x22A);
    };
    pc::outb(0x226, 1);
    pc::outb(0x226, 0);
    m->point(100 * kMicrosecond);
    ASSERT_EQ(pc::inb(0x22A), 0xAA);
    DspWrite(0xE1);
    const std::uint8_t major = read(), minor = read();
    const auto expected = m->soundBlaster()->dspVersion();
    EXPECT_EQ(major, expected.major) << Name(model);
    EXPECT_EQ(minor, expected.minor) << Name(model);
  }
}

}  // namespace
