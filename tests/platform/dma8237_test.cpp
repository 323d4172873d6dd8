// The 8237 DMA controller as its datasheet describes it: register access through the flip-flop,
// page registers, terminal count, masks, auto-initialisation and the 64 KiB page wrap.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/dma8237.hpp"
#include "platform/ports.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using testing_pc::FreshMachine;

struct ChannelPorts {
  int channel;
  std::uint16_t address, count, page;
};
constexpr std::array<ChannelPorts, 4> kPorts = {{{0, 0x00, 0x01, 0x87}, {1, 0x02, 0x03, 0x83}, {2, 0x04, 0x05, 0x81}, {3, 0x06, 0x07, 0x82}}};

// Programs a channel the way a driver does: mask, clear flip-flop, mode, address, count, page.
void Program(const ChannelPorts& p, std::uint32_t physical, std::uint32_t transfers, std::uint8_t mode) {
  pc::outb(0x0A, static_cast<std::uint8_t>(p.channel + 4));
  pc::outb(0x0C, 0);
  pc::outb(0x0B, static_cast<std::uint8_t>(mode | p.channel));
  pc::outb(p.address, physical & 0xFF);
  pc::outb(p.address, (physical >> 8) & 0xFF);
  pc::outb(p.count, (transfers - 1) & 0xFF);
  pc::outb(p.count, ((transfers - 1) >> 8) & 0xFF);
  pc::outb(p.page, (physical >> 16) & 0xFF);
}

constexpr std::uint8_t kSingleRead = 0x48;          // single, increment, no auto-init, read
constexpr std::uint8_t kSingleReadAutoInit = 0x58;  // the same with auto-initialisation

void FillPattern(pc::Machine& m, std::uint32_t at, std::size_t n, std::uint8_t seed) {
  for (std::size_t i = 0; i < n; ++i) m.memory()[at + i] = static_cast<std::uint8_t>(seed + i * 7);
}

std::vector<std::uint8_t> Take(pc::Machine& m, int channel, std::size_t n) {
  std::vector<std::uint8_t> out(n, 0);
  out.resize(m.dma()->transferToDevice(channel, out.data(), n));
  return out;
}

std::vector<std::uint8_t> MemoryAt(pc::Machine& m, std::uint32_t at, std::size_t n) {
  return std::vector<std::uint8_t>(m.memory() + at, m.memory() + at + n);
}

TEST(Dma8237, AddressCountAndPageReadBackThroughTheFlipFlop) {
  for (const ChannelPorts& p : kPorts) {
    FreshMachine m;
    Program(p, 0x5ABCD, 0x1235, kSingleRead);
    pc::outb(0x0C, 0);
    EXPECT_EQ(pc::inb(p.address), 0xCD) << "channel " << p.channel;
    EXPECT_EQ(pc::inb(p.address), 0xAB);
    EXPECT_EQ(pc::inb(p.count), 0x34) << "count holds transfers - 1";
    EXPECT_EQ(pc::inb(p.count), 0x12);
    EXPECT_EQ(pc::inb(p.page), 0x05);
    EXPECT_EQ(m->dma()->page(p.channel), 0x05);
    EXPECT_EQ(m->dma()->mode(p.channel), kSingleRead | p.channel);
    // A read of the low byte alone leaves the flip-flop on the high byte, whichever register comes next.
    pc::outb(0x0C, 0);
    pc::inb(p.address);
    EXPECT_EQ(pc::inb(p.count), 0x12);
  }
}

TEST(Dma8237, ReadsFromPageTimesSixtyFourKPlusAddress) {
  struct Case {
    int channel;
    std::uint32_t physical;
  };
  for (const Case c : {Case{1, 0x12345}, Case{0, 0x00010}, Case{2, 0x9FF00}, Case{3, 0x7ABCD}}) {
    FreshMachine m;
    FillPattern(*m, c.physical, 64, 0x31);
    Program(kPorts[c.channel], c.physical, 64, kSingleRead);
    pc::outb(0x0A, static_cast<std::uint8_t>(c.channel));
    EXPECT_EQ(Take(*m, c.channel, 64), MemoryAt(*m, c.physical, 64)) << std::hex << c.physical;
    EXPECT_EQ(m->dma()->currentAddress(c.channel), ((c.physical & 0xFFFF) + 64) & 0xFFFF);
  }
}

TEST(Dma8237, ProgrammingBytesForPhysical12345AreAddress45_23AndPage01) {
  FreshMachine m;
  m.tracePorts();
  Program(kPorts[1], 0x12345, 100, kSingleRead);
  const std::vector<pc::PortAccess> writes(m.trace.begin(), m.trace.end());
  std::vector<std::pair<std::uint16_t, std::uint8_t>> got;
  for (const auto& a : writes) got.emplace_back(a.port, a.value);
  const std::vector<std::pair<std::uint16_t, std::uint8_t>> want = {
      {0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x49}, {0x02, 0x45}, {0x02, 0x23}, {0x03, 99}, {0x03, 0}, {0x83, 0x01}};
  EXPECT_EQ(got, want);
}

TEST(Dma8237, TerminalCountStopsMasksAndSetsStatus) {
  FreshMachine m;
  FillPattern(*m, 0x20000, 300, 1);
  Program(kPorts[1], 0x20000, 200, kSingleRead);
  pc::outb(0x0A, 1);
  EXPECT_EQ(Take(*m, 1, 150).size(), 150u);
  EXPECT_EQ(pc::inb(0x08) & 0x0F, 0) << "no TC before the last transfer";
  EXPECT_EQ(Take(*m, 1, 100), MemoryAt(*m, 0x20000 + 150, 50)) << "only 50 transfers were left";
  EXPECT_TRUE(m->dma()->masked(1)) << "without auto-init the channel masks itself at TC";
  EXPECT_EQ(m->dma()->currentCount(1), 0xFFFF);
  EXPECT_EQ(m->dma()->currentAddress(1), 200);
  EXPECT_EQ(Take(*m, 1, 10).size(), 0u);
  EXPECT_EQ(pc::inb(0x08) & 0x0F, 0x02) << "TC bit of channel 1";
  EXPECT_EQ(pc::inb(0x08) & 0x0F, 0) << "reading the status clears the TC bits";
}

TEST(Dma8237, AutoInitReloadsAndStaysUnmasked) {
  FreshMachine m;
  FillPattern(*m, 0x30100, 16, 9);
  Program(kPorts[3], 0x30100, 16, kSingleReadAutoInit);
  pc::outb(0x0A, 3);
  std::vector<std::uint8_t> want = MemoryAt(*m, 0x30100, 16);
  want.insert(want.end(), want.begin(), want.begin() + 10);
  EXPECT_EQ(Take(*m, 3, 26), want);
  EXPECT_FALSE(m->dma()->masked(3));
  EXPECT_EQ(m->dma()->currentCount(3), 5);
  EXPECT_EQ(pc::inb(0x08) & 0x0F, 0x08);
}

TEST(Dma8237, AddressWrapsInsideThePage) {
  FreshMachine m;
  FillPattern(*m, 0x20000, 4, 0x50);
  FillPattern(*m, 0x2FFFE, 2, 0xA0);
  FillPattern(*m, 0x30000, 4, 0xEE);  // what a carry into the page would wrongly read
  Program(kPorts[2], 0x2FFFE, 6, kSingleRead);
  pc::outb(0x0A, 2);
  const std::vector<std::uint8_t> want = {m->memory()[0x2FFFE], m->memory()[0x2FFFF], m->memory()[0x20000],
                                          m->memory()[0x20001], m->memory()[0x20002], m->memory()[0x20003]};
  EXPECT_EQ(Take(*m, 2, 6), want);
  EXPECT_EQ(m->dma()->page(2), 0x02) << "the page register does not count";
}

TEST(Dma8237, DecrementModeReadsDownwardsAndWraps) {
  FreshMachine m;
  FillPattern(*m, 0x40000, 8, 3);
  FillPattern(*m, 0x4FFFE, 2, 0x90);
  Program(kPorts[0], 0x40002, 5, 0x68);  // single, decrement, read
  pc::outb(0x0A, 0);
  const std::vector<std::uint8_t> want = {m->memory()[0x40002], m->memory()[0x40001], m->memory()[0x40000],
                                          m->memory()[0x4FFFF], m->memory()[0x4FFFE]};
  EXPECT_EQ(Take(*m, 0, 5), want);
}

TEST(Dma8237, MaskRegistersMasterClearAndDisable) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    bool serviceable;
  };
  const std::vector<Case> cases = {
      {"single unmask", {{0x0A, 0x01}}, true},
      {"single mask again", {{0x0A, 0x01}, {0x0A, 0x05}}, false},
      {"clear all masks", {{0x0E, 0x00}}, true},
      {"write all masks, channel 1 clear", {{0x0F, 0x0D}}, true},
      {"write all masks, channel 1 set", {{0x0E, 0x00}, {0x0F, 0x02}}, false},
      {"master clear masks everything", {{0x0E, 0x00}, {0x0D, 0x00}}, false},
      {"command register disables the controller", {{0x0E, 0x00}, {0x08, 0x04}}, false},
      {"cascade mode serves no device", {{0x0B, 0xC1}, {0x0A, 0x01}}, false},
  };
  for (const Case& c : cases) {
    FreshMachine m;
    Program(kPorts[1], 0x10000, 10, kSingleRead);
    for (const auto& [port, value] : c.writes) pc::outb(port, value);
    EXPECT_EQ(m->dma()->serviceable(1), c.serviceable) << c.what;
    EXPECT_EQ(Take(*m, 1, 4).size(), c.serviceable ? 4u : 0u) << c.what;
  }
}

TEST(Dma8237, MasterClearResetsTheFlipFlopButKeepsAddresses) {
  FreshMachine m;
  Program(kPorts[1], 0x1ABCD, 10, kSingleRead);
  pc::inb(0x02);  // flip-flop now on the high byte
  pc::outb(0x0D, 0);
  EXPECT_EQ(pc::inb(0x02), 0xCD);
  EXPECT_EQ(pc::inb(0x02), 0xAB);
  EXPECT_TRUE(m->dma()->masked(1));
}

TEST(Dma8237, StatusShowsDeviceAndSoftwareRequests) {
  FreshMachine m;
  m->dma()->setRequest(1, true);
  pc::outb(0x09, 0x07);  // software request on channel 3
  EXPECT_EQ(pc::inb(0x08), 0xA0);
  m->dma()->setRequest(1, false);
  pc::outb(0x09, 0x03);
  EXPECT_EQ(pc::inb(0x08), 0x00);
}

TEST(Dma8237, WriteOnlyRegistersReadAsFloatingBus) {
  FreshMachine m;
  for (std::uint16_t port : {0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x0F}) EXPECT_EQ(pc::inb(port), 0xFF) << std::hex << port;
  EXPECT_EQ(pc::inb(0x0D), 0x00) << "temporary register";
}

TEST(Dma8237, NonReadTransfersGiveTheDeviceNothingAndLeaveMemory) {
  for (std::uint8_t mode : {std::uint8_t{0x44}, std::uint8_t{0x40}}) {  // write, verify
    FreshMachine m;
    FillPattern(*m, 0x10000, 8, 5);
    const auto before = MemoryAt(*m, 0x10000, 8);
    Program(kPorts[1], 0x10000, 8, mode);
    pc::outb(0x0A, 1);
    EXPECT_EQ(Take(*m, 1, 8), std::vector<std::uint8_t>(8, 0xFF));
    EXPECT_EQ(MemoryAt(*m, 0x10000, 8), before);
    EXPECT_TRUE(m->dma()->masked(1)) << "the count still runs to TC";
  }
}

TEST(Dma8237, AddressesWithoutMemoryReadFF) {
  FreshMachine m;
  Program(kPorts[1], 0xFFFFFE, 4, kSingleRead);  // page 0xFF: past the 1 MiB fitted
  pc::outb(0x0A, 1);
  EXPECT_EQ(Take(*m, 1, 4), std::vector<std::uint8_t>(4, 0xFF));
}

TEST(Dma8237, DeviceHooksHearAccessesAndUnmasking) {
  FreshMachine m;
  int accesses = 0, serviceable = 0;
  m->dma()->connect(2, pc::Dma8237::DeviceHooks{[&] { ++accesses; }, [&] { ++serviceable; }});
  Program(kPorts[2], 0x10000, 10, kSingleRead);  // 8 register writes, channel masked
  EXPECT_EQ(accesses, 8);
  EXPECT_EQ(serviceable, 0);
  pc::outb(0x0A, 2);
  EXPECT_EQ(serviceable, 1);
  pc::outb(0x0A, 2);  // already unmasked: nothing new
  pc::inb(0x08);
  EXPECT_EQ(serviceable, 1);
  EXPECT_EQ(accesses, 11);
  m->dma()->connect(2, {});
}

}  // namespace
