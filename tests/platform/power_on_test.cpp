// Power-on of a machine that has run before: each program of a table, run on one machine powered
// on again before every run (with its own settings, after programs that leave every device in
// the middle of something), gives exactly the run it gives on a new machine: the same console
// text, port reads and their ticks, sound, memory, interrupts and retraces.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "platform/interrupts.hpp"
#include "platform/machine.hpp"
#include "platform/memory.hpp"
#include "platform/ports.hpp"

namespace {

struct Outcome {
  int exitCode = -1;
  std::string console;
  std::vector<pc::PortAccess> ports;
  std::vector<std::uint8_t> sound;
  std::vector<std::uint8_t> memory;
  std::vector<std::uint32_t> picture;  // what the display shows at the end
  pc::Tick end = 0;
  std::uint64_t interrupts = 0;
  std::int64_t retraces = 0;
  bool operator==(const Outcome&) const = default;
};

struct Case {
  const char* name;
  std::function<void(pc::MachineConfig&)> configure;
  std::function<void(pc::Machine&)> program;
};

std::uint16_t Base(pc::Machine& m) { return m.config().card.port; }

void DspWrite(pc::Machine& m, std::uint8_t value) {
  for (int i = 0; i < 1000 && (pc::inb(Base(m) + 0x0C) & 0x80); ++i) {
  }
  pc::outb(Base(m) + 0x0C, value);
}

void CardInterrupt() {
  const pc::Machine& m = *pc::Machine::current();
  pc::inb(static_cast<std::uint16_t>(m.config().card.port + 0x0E));
  pc::outb(0x20, 0x20);
}

unsigned g_timerTicks = 0;
void TimerInterrupt() {
  ++g_timerTicks;
  pc::outb(0x20, 0x20);
}

// Reads back what a program can see of every device and service, without changing any of it
// for a later read (the DMA flip-flop is cleared first, the DAC read from entry 0).
void Probe(pc::Machine& m) {
  pc::inb(0x21);
  pc::outb(0x20, 0x0A);  // OCW3: read the IRR
  pc::inb(0x20);
  pc::outb(0x20, 0x0B);  // the ISR
  pc::inb(0x20);
  pc::outb(0x43, 0x00);  // latch channel 0
  pc::inb(0x40);
  pc::inb(0x40);
  pc::inb(0x40);  // and what follows the latch
  pc::outb(0x0C, 0);
  for (std::uint16_t port = 0; port < 8; ++port) {
    pc::inb(port);
    pc::inb(port);
  }
  pc::inb(0x08);
  for (std::uint16_t port : {0x81, 0x82, 0x83, 0x87}) pc::inb(port);
  for (std::uint16_t reg : {0x0A, 0x0C, 0x0E, 0x04, 0x05}) pc::inb(static_cast<std::uint16_t>(Base(m) + reg));
  for (int index = 0; index < 256; ++index) {
    pc::outb(Base(m) + 4, static_cast<std::uint8_t>(index));
    pc::inb(Base(m) + 5);
  }
  pc::inb(0x3C6);
  pc::inb(0x3C7);
  pc::inb(0x3C8);
  pc::inb(0x3D4);
  pc::inb(0x3DA);
  pc::outb(0x3C7, 0);
  for (int i = 0; i < 768; ++i) pc::inb(0x3C9);
  std::string seen = "heap " + std::to_string(pc::MemAvail()) + " " + std::to_string(pc::MaxAvail());
  seen += " args " + std::to_string(pc::ParamCount());
  for (int n = 1; n <= pc::ParamCount(); ++n) seen += " " + pc::ParamStr(n);
  seen += pc::KeyPressed() ? " key" : " no key";
  seen += " at " + std::to_string(pc::WhereX()) + "," + std::to_string(pc::WhereY());
  seen += pc::GetExitProc() ? " exit chain" : " no exit chain";
  for (int n = 0; n < 256; ++n) {
    const pc::InterruptVector v = pc::GetIntVec(static_cast<std::uint8_t>(n));
    seen += v.context == &m ? 'b' : v ? 'p' : '-';
  }
  pc::Registers r;
  r.ax = 0x0F00;  // the video mode
  pc::Intr(0x10, r);
  seen += " mode " + std::to_string(r.ax);
  pc::WriteLn(seen);
}

// Leaves every device part-way through something, and the services changed.
void Disturb(pc::Machine& m) {
  pc::WriteLn("disturbing");
  m.keyboard().press({0x1C, 0x0D});
  pc::SetIntVec(0x08, pc::VectorFor(TimerInterrupt));
  pc::outb(0x43, 0x36);
  pc::outb(0x40, 0xA9);
  pc::outb(0x40, 0x04);  // about 1 kHz
  const std::uint8_t irq = m.config().card.irq;
  if (irq < 8) {
    pc::SetIntVec(static_cast<std::uint8_t>(8 + irq), pc::VectorFor(CardInterrupt));
    pc::outb(0x21, static_cast<std::uint8_t>(pc::inb(0x21) & ~(1u << irq)));
  }
  const pc::FarPtr block = pc::GetMem(8192, pc::Placement::withinDmaPage);
  for (std::uint32_t i = 0; i < 8192; ++i) pc::HostPtr(block)[i] = static_cast<std::uint8_t>(i * 13);
  const std::uint32_t at = block.linear();
  const int ch = m.config().card.dma;
  static constexpr std::uint16_t kPage[] = {0x87, 0x83, 0x81, 0x82};
  pc::outb(0x0A, static_cast<std::uint8_t>(4 | ch));
  pc::outb(0x0C, 0);
  pc::outb(0x0B, static_cast<std::uint8_t>(0x58 | ch));  // auto-initialised read
  pc::outb(static_cast<std::uint16_t>(ch * 2), at & 0xFF);
  pc::outb(static_cast<std::uint16_t>(ch * 2), (at >> 8) & 0xFF);
  pc::outb(static_cast<std::uint16_t>(ch * 2 + 1), 0xFF);
  pc::outb(static_cast<std::uint16_t>(ch * 2 + 1), 0x0F);
  pc::outb(kPage[ch], static_cast<std::uint8_t>(at >> 16));
  pc::outb(0x0A, static_cast<std::uint8_t>(ch));
  pc::outb(Base(m) + 6, 1);
  pc::Delay(1);
  pc::outb(Base(m) + 6, 0);
  pc::Delay(1);
  pc::inb(Base(m) + 0x0A);
  DspWrite(m, 0xD1);
  DspWrite(m, 0x40);
  DspWrite(m, 0xA6);
  DspWrite(m, 0x48);
  DspWrite(m, 0xFF);
  DspWrite(m, 0x03);
  DspWrite(m, 0x1C);  // auto-initialised output, 1 KiB blocks
  pc::outb(Base(m) + 4, 0x22);
  pc::outb(Base(m) + 5, 0x35);
  DspWrite(m, 0xE1);  // a version reply left unread
  DspWrite(m, 0x40);  // and a command waiting for its parameter
  pc::Delay(30);
  pc::Registers r;
  r.ax = 0x0013;
  pc::Intr(0x10, r);
  pc::outb(0x3C8, 7);
  pc::outb(0x3C9, 1);
  pc::outb(0x3C9, 2);  // a colour half written
  pc::outb(0x3C7, 9);
  pc::inb(0x3C9);  // and one half read
  pc::outb(0x3C6, 0x7F);
  pc::outb(0x3D4, 0x0E);
  pc::outb(0x20, 0x11);  // an initialisation sequence, stopped after ICW1
  pc::outb(0x43, 0x00);  // a latched count never read
  pc::outb(0x43, 0x34);
  pc::outb(0x40, 0x12);  // half a divisor
  pc::outb(0x0C, 0);
  pc::inb(0x00);  // the flip-flop left high
  pc::Fill(pc::FarFromLinear(0xA0000), 64000, 0x2A);
  pc::DosFile file;
  pc::OpenFile(file, "power_on.txt");  // left open
  pc::SetExitProc([] { pc::WriteLn("exit procedure"); });
  pc::DisableInterrupts();
  pc::Delay(3);
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"probe", [](pc::MachineConfig&) {}, Probe},
      {"disturb the 16", [](pc::MachineConfig&) {}, [](pc::Machine& m) { Disturb(m); Probe(m); }},
      {"probe after", [](pc::MachineConfig& c) { c.arguments = {"-a220", "x"}; }, Probe},
      {"disturb a Pro on 240, 7, 3",
       [](pc::MachineConfig& c) {
         c.card = {pc::CardModel::pro, 0x240, 7, 3};
         c.heapKiB = 100;
       },
       [](pc::Machine& m) { Disturb(m); Probe(m); }},
      {"probe the Pro", [](pc::MachineConfig& c) { c.card = {pc::CardModel::pro, 0x240, 7, 3}; }, Probe},
      {"disturb a plain card at 60 Hz",
       [](pc::MachineConfig& c) {
         c.card = {pc::CardModel::sb, 0x220, 5, 1};
         c.vgaTiming = {1'000'000'000, 60};
         c.soundRun = pc::MachineConfig::kFileSoundRun;
       },
       [](pc::Machine& m) { Disturb(m); Probe(m); }},
      {"probe without a card", [](pc::MachineConfig& c) { c.card.model = pc::CardModel::none; }, Probe},
      {"time passes", [](pc::MachineConfig&) {},
       [](pc::Machine& m) {
         Probe(m);
         pc::Delay(100);
         Probe(m);
       }},
  };
  return cases;
}

Outcome RunOn(pc::Machine& m, const Case& c) {
  Outcome run;
  m.hooks.onConsoleOutput = [&run](std::string_view text) { run.console += text; };
  m.hooks.onAudio = [&run](const std::uint8_t* p, std::size_t n, int, int) { run.sound.insert(run.sound.end(), p, p + n); };
  m.hooks.onRetrace = [&run] { ++run.retraces; };
  m.ports().record(&run.ports);
  g_timerTicks = 0;
  run.exitCode = m.run([&] { c.program(m); });
  run.console += " timer " + std::to_string(g_timerTicks);
  m.ports().record(nullptr);
  m.hooks = {};
  run.memory.assign(m.memory(), m.memory() + pc::kMemorySize);
  int width = 0, height = 0;
  m.vga().render(run.picture, width, height);
  run.end = m.now();
  run.interrupts = m.interruptsDelivered();
  return run;
}

pc::MachineConfig ConfigOf(const Case& c, const std::filesystem::path& dir) {
  pc::MachineConfig config;
  config.dosDirectory = dir;
  c.configure(config);
  return config;
}

TEST(PowerOn, AMachineUsedBeforeRunsEachProgramAsANewOneDoes) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "power_on_test";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "power_on.txt") << "text";

  std::vector<Outcome> fresh;
  for (const Case& c : Cases()) {
    pc::Machine m(ConfigOf(c, dir));
    fresh.push_back(RunOn(m, c));
  }
  // The disturbing programs get the card playing and the timer running.
  EXPECT_GT(fresh[1].sound.size(), 0u);
  EXPECT_EQ(fresh[1].console.find("timer 0"), std::string::npos);

  pc::Machine reused(ConfigOf(Cases().back(), dir));
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < Cases().size(); ++i) {
      SCOPED_TRACE(Cases()[i].name);
      reused.powerOn(ConfigOf(Cases()[i], dir));
      const Outcome again = RunOn(reused, Cases()[i]);
      EXPECT_EQ(again.exitCode, fresh[i].exitCode);
      EXPECT_EQ(again.console, fresh[i].console);
      EXPECT_EQ(again.ports, fresh[i].ports);
      EXPECT_EQ(again.sound, fresh[i].sound);
      EXPECT_TRUE(again.memory == fresh[i].memory);
      EXPECT_TRUE(again.picture == fresh[i].picture);
      EXPECT_EQ(again.end, fresh[i].end);
      EXPECT_EQ(again.interrupts, fresh[i].interrupts);
      EXPECT_EQ(again.retraces, fresh[i].retraces);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
