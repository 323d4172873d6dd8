// The Sound Blaster models against what a real card answers: the reset handshake and status
// ports, the DSP commands a driver sends, DMA output at the card's rate with its interrupt at the
// tick of the block's last byte, the mixer chips, and the bytes the host is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/dma8237.hpp"
#include "platform/interrupts.hpp"
#include "platform/ports.hpp"
#include "platform/sound_blaster.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using pc::CardModel;
using pc::kMicrosecond;
using pc::kMillisecond;
using pc::Tick;
using testing_pc::FreshMachine;

pc::MachineConfig Card(CardModel model, std::uint16_t port = 0x220, std::uint8_t irq = 5, std::uint8_t dma = 1) {
  pc::MachineConfig c;
  c.card = {model, port, irq, dma};
  return c;
}

const char* Name(CardModel m) {
  switch (m) {
    case CardModel::none: return "none";
    case CardModel::sb: return "sb";
    case CardModel::pro: return "pro";
    default: return "sb16";
  }
}

// What the host was given.
struct Heard {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<int, int>> formats;  // channels, rate of each delivery
  // False when nothing was delivered, so a silent card cannot pass a format check.
  bool uniform(int channels, int rate) const {
    for (const auto& f : formats)
      if (f != std::pair{channels, rate}) return false;
    return !formats.empty();
  }
};

// The hook keeps a reference to `heard`, which must therefore live as long as the machine still
// runs. Bytes of successive deliveries are joined, so tests compare the whole stream and not its
// division into pieces.
void Listen(FreshMachine& m, Heard& heard) {
  m->hooks.onAudio = [&heard](const std::uint8_t* p, std::size_t n, int channels, int rate) {
    heard.bytes.insert(heard.bytes.end(), p, p + n);
    heard.formats.emplace_back(channels, rate);
  };
}

// ---- driver-side helpers, as a DOS program talks to the card ----

std::uint16_t g_base = 0x220;
int g_mostBusyPolls = 0;  // the longest wait any DspWrite saw

// Waits for bit 7 of the write-status port to drop before sending. Each poll is a port access that
// moves the emulated clock on by 1 us, which is what lets the busy time pass. After 100000 polls,
// about 0.1 s, it reports a failure and the byte is not sent.
void DspWrite(std::uint8_t value) {
  int polls = 0;
  while (pc::inb(g_base + 0x0C) & 0x80)
    if (++polls > 100000) {
      ADD_FAILURE() << "DSP stays busy";
      return;
    }
  g_mostBusyPolls = std::max(g_mostBusyPolls, polls);
  pc::outb(g_base + 0x0C, value);
}

void DspWrite(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) DspWrite(b);
}

// The index port keeps `reg` afterwards, so a later access to the data port would reach the same
// register.
void MixerWrite(std::uint8_t reg, std::uint8_t value) {
  pc::outb(g_base + 4, reg);
  pc::outb(g_base + 5, value);
}

std::uint8_t MixerRead(std::uint8_t reg) {
  pc::outb(g_base + 4, reg);
  return pc::inb(g_base + 5);
}

constexpr std::uint16_t kAddressPort[4] = {0x00, 0x02, 0x04, 0x06};
constexpr std::uint16_t kCountPort[4] = {0x01, 0x03, 0x05, 0x07};
// The page registers do not follow the channel order, hence a table and no formula: channel 1 has
// its page at 0x83, channel 2 at 0x81.
constexpr std::uint16_t kPagePort[4] = {0x87, 0x83, 0x81, 0x82};

// Leaves the channel masked, programmed for `bytes` transfers from `physical`.
void ProgramDma(int ch, std::uint32_t physical, std::uint32_t bytes, std::uint8_t mode = 0x48) {
  // Bit 2 of the mask register's value means mask, so channel 1 is written as 5 here and as plain
  // 1 when unmasked. Masking first keeps a waiting card from taking bytes from a half-written
  // address.
  pc::outb(0x0A, static_cast<std::uint8_t>(ch + 4));
  // Resets the controller's byte flip-flop, so the next byte to the address port is the low one.
  // Each pair of writes brings it back, so the count needs no second reset.
  pc::outb(0x0C, 0);
  // 0x48 is single transfers from memory to the device; the tests pass 0x58 to add
  // auto-initialisation, where the controller reloads address and count at the end.
  pc::outb(0x0B, static_cast<std::uint8_t>(mode + ch));
  pc::outb(kAddressPort[ch], physical & 0xFF);
  pc::outb(kAddressPort[ch], (physical >> 8) & 0xFF);
  // The controller counts one less than the transfers it makes: 1200 bytes are programmed as 1199,
  // or 0xAF then 0x04.
  pc::outb(kCountPort[ch], (bytes - 1) & 0xFF);
  pc::outb(kCountPort[ch], ((bytes - 1) >> 8) & 0xFF);
  // The address registers hold 16 bits and the page the rest: 0x12345 is address 0x2345 in page 1.
  pc::outb(kPagePort[ch], (physical >> 16) & 0xFF);
}

// Unmasks the channel and returns the tick of that write.
Tick Unmask(pc::Machine& m, int ch) {
  // Read before the write, because the write takes effect at the start of its bus cycle and the
  // clock has moved on when outb returns.
  const Tick t = m.now();
  pc::outb(0x0A, static_cast<std::uint8_t>(ch));
  return t;
}

// The DSP too takes a length as one less than the byte count: 300 becomes 299, sent as 0x2B and
// 0x01.
std::uint8_t Lo(std::uint32_t n) { return (n - 1) & 0xFF; }
std::uint8_t Hi(std::uint32_t n) { return ((n - 1) >> 8) & 0xFF; }

void Fill(pc::Machine& m, std::uint32_t at, std::size_t n, std::uint8_t seed) {
  // 13 times i repeats after 256 bytes; adding i >> 8 shifts each such stretch by one, so a block
  // read from the wrong 256-byte stretch does not match.
  for (std::size_t i = 0; i < n; ++i) m.memory()[at + i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
}

std::vector<std::uint8_t> Memory(pc::Machine& m, std::uint32_t at, std::size_t n) {
  // A copy of memory as it is now. It equals what was played only because the tests leave their
  // buffers alone after filling them.
  return {m.memory() + at, m.memory() + at + n};
}

bool IrrHas(pc::Machine& m, int line) { return (m.pic().irr() >> line) & 1; }

// The reset as the driver does it: 1, a short counting loop, 0, then up to 100 rounds of
// reading the read-status port and the data port. Returns the round that saw 0xAA, or 0.
int DriverReset() {
  pc::outb(g_base + 6, 1);
  pc::outb(g_base + 6, 0);
  // One round costs two port accesses, 2 us, so the loop gives the card about 200 us in all.
  for (int round = 1; round <= 100; ++round) {
    pc::inb(g_base + 0x0E);
    if (pc::inb(g_base + 0x0A) == 0xAA) return round;
  }
  return 0;
}

constexpr CardModel kCards[] = {CardModel::sb, CardModel::pro, CardModel::sb16};

// ---- reset, status and replies ----

TEST(SoundBlasterDsp, AaAppearsExactlyAfterTheResetDelay) {
  for (CardModel model : kCards) {
    FreshMachine m(Card(model));
    // Reading through the bus takes the tick as an argument and costs no emulated time, unlike
    // pc::inb. That makes it possible to look at the card one nanosecond before the delay ends and
    // then exactly at its end.
    auto& bus = m->ports();
    pc::outb(0x226, 1);
    // The delay counts from the write of the 0, so the clock is read just before it.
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
      // Round r reads the data port 2r us after the 0 was written. With a delay of 20 us, say, the
      // answer would first show in round 10, half the delay.
      EXPECT_EQ(DriverReset(), delayUs / 2) << Name(model) << " at " << std::hex << base;
      g_base = 0x210;
      EXPECT_EQ(DriverReset(), 0) << "nothing answers at 210h when the card is at " << std::hex << base;
      // g_base is shared by the helpers of every test, so it has to go back to the usual address.
      g_base = 0x220;
    }
  }
}

TEST(SoundBlasterDsp, NoCardLeavesEveryPortUndecoded) {
  FreshMachine m(Card(CardModel::none));
  EXPECT_EQ(m->soundBlaster(), nullptr);
  g_base = 0x220;
  EXPECT_EQ(DriverReset(), 0);
  // Writes to a mixer and a DSP that are not there must leave nothing behind for the reads below
  // to find.
  pc::outb(0x224, 0x22);
  pc::outb(0x225, 0xF3);
  pc::outb(0x22C, 0xE1);
  m->point(kMillisecond);
  for (std::uint16_t port = 0x220; port < 0x230; ++port) EXPECT_EQ(pc::inb(port), 0xFF) << std::hex << port;
  pc::outb(0x0C, 0);
  pc::outb(0x02, 0x34);
  // The first clear made 0x34 the low address byte; without this second one the read would return
  // the high byte instead.
  pc::outb(0x0C, 0);
  EXPECT_EQ(pc::inb(0x02), 0x34) << "the DMA controller is on the motherboard, card or not";
}

TEST(SoundBlasterDsp, WriteStatusIsBusyBrieflyAfterEachByte) {
  FreshMachine m(Card(CardModel::pro));
  auto& bus = m->ports();
  // Taken before the write, since the busy time runs from the moment the byte lands. Bit 7 is the
  // busy flag and the other bits read 1, hence 0xFF while busy and 0x7F after.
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
  // 0xE0 answers with the complement of its parameter, so 0x5A gives 0xA5. 0xE4 stores a byte that
  // 0xE8 reads back. 0xD8 reports the speaker, 0xFF for on, which shows the effect of the 0xD1 or
  // 0xD3 before it.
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
    // The clock stands one port access past the last write, so taking off 1 us gives the tick the
    // busy time starts from.
    const Tick written = m->now() - kMicrosecond;  // the last byte's write
    m->advanceTo(written + pc::SoundBlaster::kWriteBusy - 1);
    EXPECT_EQ(m->ports().read(0x22E, m->now()) & 0x80, 0) << Name(c.model) << ": reply not ready while busy";
    m->advanceTo(written + pc::SoundBlaster::kWriteBusy);
    std::vector<std::uint8_t> got;
    // The next byte reaches the latch a moment after the last one was read: poll for it.
    for (int polls = 0; polls < 20; ++polls)
      if (pc::inb(0x22E) & 0x80) {
        got.push_back(pc::inb(0x22A));
        // Each byte found restarts the count, so the loop ends only after a run of empty polls. A
        // surplus reply byte would be caught too.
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
    // On the 16, 0xE1 is taken as the first of three parameters, so no reply comes. The other
    // models skip 0xC6 and answer the version request.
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
  // The length bytes 0x0F, 0x00 stand for 16 bytes, which last 2 ms at 8000 Hz. The 0xC0 family
  // has a mode byte before the length.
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
      // The channel reloads itself, so it never runs dry; whether output stops after a block is
      // then up to the DSP command alone.
      ProgramDma(1, 0x20000, 4096, 0x58);
      Unmask(*m, 1);
      DspWrite(c.bytes);
      m->advanceTo(m->now() + 20 * kMillisecond);
      const Heard16 want = model == CardModel::sb ? c.sb : model == CardModel::pro ? c.pro : c.sb16;
      const std::size_t n = heard.bytes.size();
      // Between 1 and 15 bytes would be a broken block. The value 99 matches no expectation, so
      // such a count fails for every case.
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
      // A command the model lacks must list no parameters. Otherwise the DSP would swallow the
      // bytes that follow it, which may be commands of their own.
      EXPECT_EQ(table.parameters[c.command], runs ? c.parameters : 0)
          << Name(model) << std::hex << " command " << int{c.command};
    }
  }
}

// ---- output timing and what the host hears ----

constexpr std::uint32_t kBuffer = 0x12345;  // page 1, address 0x2345
constexpr int kDma = 1, kIrq = 5;

// One way of playing a block, with the format the host should be told and the time between two
// bytes. `bytes` is the length given to both the DMA controller and the DSP.
struct PathCase {
  const char* name;
  CardModel model;
  bool stereoSwitch;                   // Pro mixer register 0x0E bit 1
  std::vector<std::uint8_t> commands;  // sent after the controller is programmed
  std::uint32_t bytes;
  int channels, rate;
  Tick bytePeriod;
};

std::vector<PathCase> PathCases() {
  // Both lengths make 1200 frames. A time constant tc means 256 - tc microseconds: 211 gives 45 us
  // or 22222 Hz, 234 gives 22 us or 45454 Hz, and of two constants in a row the last one counts.
  // On the older cards this is the time per byte, so stereo halves the rate to 22727. With 0xC6 it
  // is the time per frame, so each stereo byte takes 22500 ns.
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
    // The channel stays masked while the DSP gets its command, so the card is already waiting and
    // the unmask alone sets the start.
    ProgramDma(kDma, kBuffer, c.bytes);
    DspWrite(c.commands);
    m->advanceTo(m->now() + 300 * kMicrosecond);
    EXPECT_TRUE(heard.bytes.empty()) << c.name << ": nothing before the channel is unmasked";
    const Tick start = Unmask(*m, kDma);
    // The first byte is taken at the unmask itself, so the last comes n - 1 periods later: 1199 *
    // 45 us = 53955 us for the mono blocks.
    const Tick last = start + (c.bytes - 1) * c.bytePeriod;
    m->advanceTo(last - 1);
    m->ports().read(0x22C, m->now());  // any access to the card brings it up to date
    EXPECT_FALSE(IrrHas(*m, kIrq)) << c.name;
    // The host gets whole frames only: of 2399 stereo bytes due, 2398 have been handed over and
    // the odd one waits for its partner.
    const std::size_t dueBytes = c.bytes - 1, wholeFrames = dueBytes / c.channels * c.channels;
    EXPECT_EQ(heard.bytes.size(), wholeFrames) << c.name << ": every byte due by now (in whole frames), and no more";
    m->advanceTo(last);
    EXPECT_TRUE(IrrHas(*m, kIrq)) << c.name << ": interrupt at " << last;
    EXPECT_TRUE(m->soundBlaster()->irqAsserted()) << c.name;
    // A further 50 ms gives a card that failed to stop time to deliver surplus bytes.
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
      // 100 bytes at 45 us end after about 4.5 ms, so the block is over well within this wait.
      m->advanceTo(m->now() + 10 * kMillisecond);
      // Bit 0 is left out because the timer's requests also pile up in the IRR while everything is
      // masked.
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
  // With no request bit to look at, the 16's mixer shows the state: bit 0 of register 0x82 follows
  // the line and drops once read-status is read.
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
  // The last of the 100 bytes is taken 99 periods after the start, one period short of the full
  // block time.
  m->advanceTo(start + block - 100 * kMicrosecond);
  ASSERT_TRUE(IrrHas(*m, kIrq));
  m->pic().acknowledge(kIrq);  // the CPU takes it; the card is not acknowledged
  m->advanceTo(start + 2 * block);
  EXPECT_FALSE(IrrHas(*m, kIrq)) << "second block end: line still up, no edge";
  // Reading read-status drops the card's line; only then can the end of the third block raise it
  // again.
  pc::inb(0x22E);
  m->advanceTo(start + 3 * block);
  EXPECT_TRUE(IrrHas(*m, kIrq)) << "after the acknowledge the next block end is a new edge";
}

TEST(SoundBlasterOutput, SingleCycleStopsAfterItsBlockEvenWithAnAutoInitChannel) {
  FreshMachine m(Card(CardModel::sb));
  Heard heard;
  Listen(m, heard);
  // With 0x58 the controller would go on serving bytes for ever, so it is the DSP that has to
  // stop. The block lasts 13.5 ms and the wait is several times that.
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
  // 250 bytes at 100 us each, so the exit command arrives in the middle of the third block.
  m->advanceTo(start + 250 * 100 * kMicrosecond);  // two and a half blocks
  DspWrite(0xDA);
  m->advanceTo(start + 20 * 100 * 100 * kMicrosecond);
  std::vector<std::uint8_t> want;
  // The controller reloads the same 100 bytes, so three blocks are three copies of one buffer. The
  // clock has run on to the time of twenty blocks by now.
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
  // The controller has 120 bytes to give while the DSP is told to expect 200, so its terminal
  // count comes first.
  ProgramDma(kDma, 0x20000, 120);
  DspWrite({0x40, 211, 0x14, Lo(200), Hi(200)});  // the DSP wants 200 bytes
  Unmask(*m, kDma);
  m->advanceTo(m->now() + 20 * kMillisecond);
  EXPECT_EQ(heard.bytes.size(), 120u);
  EXPECT_FALSE(IrrHas(*m, kIrq)) << "the block has not ended";
  // In the controller's status, bit 1 is channel 1's terminal count and bit 5 its request. The
  // read clears the terminal count bits, so the later check looks at the request alone.
  EXPECT_EQ(pc::inb(0x08) & 0x22, 0x22) << "TC on channel 1 and its request still up";
  // Only the controller is programmed again. The DSP gets no new command and still counts the 80
  // bytes missing from its block.
  ProgramDma(kDma, 0x30000, 80);
  const Tick resumed = Unmask(*m, kDma);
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
  // Bytes 0 to 100 have been taken at this point, 101 in all. The extra 7 us put the pause between
  // two bytes and clear of either one.
  m->advanceTo(start + 100 * 45 * kMicrosecond + 7 * kMicrosecond);
  // Written straight to the port, without the polling of DspWrite, so that the command lands at a
  // known tick. The continue command below is sent the same way.
  pc::outb(0x22C, 0xD0);
  const std::size_t before = heard.bytes.size();
  EXPECT_EQ(before, 101u);
  m->advanceTo(m->now() + 30 * kMillisecond);
  EXPECT_EQ(heard.bytes.size(), before) << "paused";
  const Tick resumed = m->now();
  pc::outb(0x22C, 0xD4);
  // Output resumes with a byte at the tick of the command, so of the 299 bytes left the last comes
  // 298 periods later: 13410 us.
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
  ProgramDma(kDma, 0x20000, 1000, 0x58);
  DspWrite({0x40, 211, 0xC6, 0x00, Lo(1000), Hi(1000)});
  Unmask(*m, kDma);
  // Far short of the block's end, which would come 999 * 45 us after the start. A request found
  // later could therefore only come from a transfer that outlived the reset.
  m->advanceTo(m->now() + 5 * kMillisecond);
  // The card answers in the same round as it does from idle, though it was playing.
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
  // DspWrite would poll until the block is over and then send the byte, so this goes directly to
  // the port while the DSP is busy.
  pc::outb(0x22C, 0xE1);  // ignored
  // The tick of the last byte: 1000 bytes at 22 us, the first of them at the unmask.
  m->advanceTo(start + 999 * 22 * kMicrosecond);
  EXPECT_EQ(pc::inb(0x22C) & 0x80, 0);
  EXPECT_EQ(pc::inb(0x22E) & 0x80, 0) << "the version command was not taken";
  // The same command now gets its answer, so the missing reply above was due to high-speed mode
  // and not to the command.
  DspWrite(0xE1);
  m->point(10 * kMicrosecond);
  EXPECT_EQ(pc::inb(0x22E) & 0x80, 0x80);
}

TEST(SoundBlasterOutput, ProStereoFlipFlopCarriesAnOddByteUnlessRestarted) {
  for (bool restart : {false, true}) {
    FreshMachine m(Card(CardModel::pro));
    Heard heard;
    Listen(m, heard);
    Fill(*m, 0x20000, 5, 10);
    Fill(*m, 0x30000, 3, 50);
    MixerWrite(0x0E, 0x02);
    // Five bytes and then three: both odd, but together four whole frames.
    for (auto [at, n] : {std::pair{0x20000u, 5u}, std::pair{0x30000u, 3u}}) {
      ProgramDma(kDma, at, n);
      DspWrite({0x40, 234, 0x48, Lo(n), Hi(n), 0x91});
      Unmask(*m, kDma);
      m->advanceTo(m->now() + kMillisecond);
      // Writing the stereo register starts the left and right sequence afresh, even though the
      // value does not change. The byte waiting for its partner is dropped.
      if (restart && at == 0x20000u) MixerWrite(0x0E, 0x02);
    }
    // Without the restart the fifth byte pairs with the first of the second block, and all 8 bytes
    // are heard. With it only 4 and 2 are, since the last byte of each block has no partner.
    std::vector<std::uint8_t> want = Memory(*m, 0x20000, 4);
    if (!restart) want.push_back(m->memory()[0x20004]);
    const auto second = Memory(*m, 0x30000, restart ? 2 : 3);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(heard.bytes, want) << (restart ? "0x0E written between the blocks" : "odd byte carried");
    EXPECT_TRUE(heard.uniform(2, 22727));
  }
}

// ---- the driver's double-buffered chain, run from the card's interrupt ----

struct Chain {
  // State shared between the foreground, which starts the first block, and the interrupt handler,
  // which starts the others. `next` is the index of the block to start next and `toggle` the
  // buffer it plays from.
  CardModel model;
  bool stereo;
  std::vector<std::uint32_t> blockBytes;
  std::uint32_t buffers[2] = {0x40000, 0x41000};
  std::size_t next = 0;
  int toggle = 0;
  // Zero equals no block's length, so the first block on the 16 is always started with a full
  // 0xC6.
  std::uint32_t lastLength = 0;
  int interrupts = 0;
};
Chain g_chain;

void PlayChainBlock(int buffer, std::uint32_t n) {
  Chain& c = g_chain;
  DspWrite({0x40, 211});
  // The second time constant replaces the first: stereo needs two bytes per frame, so 22 us per
  // byte in place of 45. The 16 counts frames and keeps 211.
  if (c.model != CardModel::sb16 && c.stereo) DspWrite({0x40, 234});
  ProgramDma(kDma, c.buffers[buffer], n);
  if (c.model == CardModel::sb16) {
    if (n == c.lastLength) {
      // The length and mode from the last 0xC6 still hold, so one byte is enough to go on. Only
      // the DMA controller needed the new buffer.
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
  // Unmasking comes last, when both the controller and the DSP know the block; the first byte is
  // taken here.
  pc::outb(0x0A, kDma);
}

void ChainInterrupt() {
  // The card is acknowledged before the next block starts. If its line stayed up, the end of that
  // block would make no new edge and the chain would stop.
  pc::inb(g_base + 0x0E);
  ++g_chain.interrupts;
  // The last block's interrupt finds nothing left to start, so the count of interrupts ends up
  // equal to the count of blocks.
  if (g_chain.next < g_chain.blockBytes.size()) {
    PlayChainBlock(g_chain.toggle, g_chain.blockBytes[g_chain.next++]);
    g_chain.toggle ^= 1;
  }
  // The EOI comes after all the port accesses above, so the line stays in service and the handler
  // cannot be entered again during them.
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
    std::vector<std::uint8_t> runs[3];
    Tick ends[3] = {};
    // Runs 0 and 2 use the same step and must agree to the tick. Run 1, with long steps, only has
    // to deliver the same bytes.
    for (int run = 0; run < 3; ++run) {
      FreshMachine m(Card(c.model));
      g_mostBusyPolls = 0;
      g_base = 0x220;
      Heard heard;
      Listen(m, heard);
      g_chain = Chain{c.model, c.stereo, c.blockBytes};
      // Different seeds for the two buffers, so a block played from the wrong one shows up in the
      // comparison.
      Fill(*m, g_chain.buffers[0], 0x1000, 0x11);
      Fill(*m, g_chain.buffers[1], 0x1000, 0x77);
      if (c.model == CardModel::pro) MixerWrite(0x0E, 0x02);
      pc::SetIntVec(8 + kIrq, pc::VectorFor(&ChainInterrupt));
      pc::outb(0x21, pc::inb(0x21) & ~(1 << kIrq));
      PlayChainBlock(0, c.blockBytes[0]);
      // Block 0 is already playing from buffer 0, so the first interrupt has to start block 1 from
      // buffer 1. Setting this after the start is early enough, as the interrupt comes only at the
      // end of the block.
      g_chain.next = 1;
      g_chain.toggle = 1;
      // If the chain breaks, one emulated second ends the loop and the interrupt count below
      // reports it.
      const Tick limit = m->now() + pc::kSecond;
      while (g_chain.interrupts < static_cast<int>(c.blockBytes.size()) && m->now() < limit) m->point(steps[run]);
      ends[run] = m->now();
      m->point(20 * kMillisecond);
      EXPECT_EQ(g_chain.interrupts, static_cast<int>(c.blockBytes.size())) << c.name;
      std::vector<std::uint8_t> want;
      // Neither buffer is written again during a run, so the expected stream can be put together
      // afterwards, with even blocks from the first buffer and odd ones from the second.
      for (std::size_t k = 0; k < c.blockBytes.size(); ++k) {
        const auto block = Memory(*m, g_chain.buffers[k % 2], c.blockBytes[k]);
        want.insert(want.end(), block.begin(), block.end());
      }
      EXPECT_EQ(heard.bytes.size(), want.size()) << c.name;
      EXPECT_EQ(heard.bytes, want) << c.name;
      EXPECT_TRUE(heard.uniform(c.channels, c.rate)) << c.name;
      // One poll takes 1 us, so a writer that follows the previous byte directly never needs more
      // polls than the busy time has microseconds.
      EXPECT_LE(g_mostBusyPolls, pc::SoundBlaster::kWriteBusy / kMicrosecond) << c.name << ", steps of " << steps[run];
      runs[run] = heard.bytes;
    }
    EXPECT_EQ(runs[0], runs[2]) << c.name << ": deterministic";
    EXPECT_EQ(ends[0], ends[2]) << c.name << ": deterministic";
  }
}

// ---- mixer chips ----

TEST(SoundBlasterMixer, RegistersReadBackAsTheChipsDo) {
  struct Case {
    CardModel model;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> writes;
    std::uint8_t reg, expected;
    const char* why;
  };
  // The 16 keeps 5-bit levels in bits 7 to 3, so 24 reads as 0xC0. A 4-bit level n written through
  // a Pro register becomes 2n + 1: 15 turns into 31 and reads 0xF8, 3 turns into 7 and reads 0x38.
  // Reading back through the Pro register drops the lowest bit again, so 24 shows as 12, the 0xC
  // in 0xCC.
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
    // MixerRead has just written the index, so a mixer chip returns that number; the plain card
    // decodes nothing there.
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
  constexpr double kOff = -1000;
  // Master and voice add up in decibels. On the Pro, level 7 is 0 dB and level 4 is -11, so the
  // defaults give -22. On the 16 each step below 31 costs 2 dB: 24 is -14, so the defaults give
  // -28, and 29 with 24 gives -4 - 14 = -18. In the last case the right side's level 0 becomes 1,
  // which is -60, and the voice's -14 makes -74.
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
      // Silence has to be exactly zero. It has no finite value in decibels, so the marker is
      // handled apart from the formula, where -22 dB, for example, is a factor of about 0.079.
      if (db == kOff)
        EXPECT_EQ(got, 0.0f) << c.why << " " << side;
      else
        EXPECT_NEAR(got, std::pow(10.0, db / 20.0), 1e-5) << c.why << " " << side;
    };
    expect(c.leftDb, g.left, "left");
    expect(c.rightDb, g.right, "right");
  }
}

TEST(SoundBlasterMixer, StereoSwitchDecidesTheProOutput) {
  // Bit 1 is the stereo switch and bit 5 the filter. The four values try each switch position with
  // and without bit 5, which must make no difference here.
  for (std::uint8_t reg0e : {0x00, 0x02, 0x22, 0x20}) {
    FreshMachine m(Card(CardModel::pro));
    Heard heard;
    Listen(m, heard);
    MixerWrite(0x0E, reg0e);
    ProgramDma(kDma, 0x20000, 200);
    DspWrite({0x40, 234, 0x48, Lo(200), Hi(200), 0x91});
    Unmask(*m, kDma);
    m->advanceTo(m->now() + 10 * kMillisecond);
    const bool stereo = reg0e & 0x02;
    EXPECT_EQ(m->soundBlaster()->stereoOutput(), stereo);
    // The DSP bytes are the same in every pass; the switch decides whether 45454 bytes a second
    // are one channel or two at half the rate.
    EXPECT_TRUE(heard.uniform(stereo ? 2 : 1, stereo ? 22727 : 45454)) << std::hex << int{reg0e};
    EXPECT_EQ(heard.bytes.size(), 200u);
  }
}

TEST(SoundBlasterDsp, LatchHoldsEachReplyByteForTheNextRead) {
  // A reader that waits for the data port to leave the reset answer and then reads it once more,
  // twice over, must see the major and then the minor version: the latch keeps a byte until the
  // DSP, a moment after the read, puts the next one there.
  for (CardModel model : kCards) {
    FreshMachine m(Card(model));
    // The read that ends the loop already sees the new byte but throws it away, so the result is
    // right only if the next read finds the same byte again.
    auto read = [] {
      for (int i = 0; i < 100 && pc::inb(0x22A) == 0xAA; ++i) {
      }
      return pc::inb(0x22A);
    };
    pc::outb(0x226, 1);
    pc::outb(0x226, 0);
    // Long enough for the reset to finish, so that the 0xAA is in the latch. It stays there until
    // the version reply replaces it, which is what the first loop waits for.
    m->point(100 * kMicrosecond);
    ASSERT_EQ(pc::inb(0x22A), 0xAA);
    DspWrite(0xE1);
    // The order of the two calls matters: the first uses up the major version, and the second then
    // finds the minor one in the latch.
    const std::uint8_t major = read(), minor = read();
    const auto expected = m->soundBlaster()->dspVersion();
    EXPECT_EQ(major, expected.major) << Name(model);
    EXPECT_EQ(minor, expected.minor) << Name(model);
  }
}

}  // namespace
