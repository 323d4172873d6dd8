// The 8237 DMA controller as its datasheet describes it, alone from its Config over a memory of
// the test's own: register access through the flip-flop, page registers, terminal count, masks,
// auto-initialisation and the 64 KiB page wrap. Last, the machine's ports reach it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/dma8237.hpp"
#include "platform/ports.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

// Drives a DMA controller mainly through port reads and writes, and plays the device by pulling
// bytes with transferToDevice. The fixture's program() sets up one channel and leaves it masked,
// so a test must unmask it before data can flow. What arrives is compared with the fixture's
// memory, and the state with port reads and the controller's accessors. The last test repeats the
// same setup on a whole machine through pc::outb and pc::inb.
struct ChannelPorts {
  int channel;
  std::uint16_t address, count, page;
};
constexpr std::array<ChannelPorts, 4> kPorts = {
    {{0, 0x00, 0x01, 0x87}, {1, 0x02, 0x03, 0x83}, {2, 0x04, 0x05, 0x81}, {3, 0x06, 0x07, 0x82}}};

constexpr std::uint8_t kSingleRead = 0x48;          // single, increment, no auto-init, read
constexpr std::uint8_t kSingleReadAutoInit = 0x58;  // the same with auto-initialisation

// The controller over 1 MiB of memory, its port writes logged.
class Dma : public testing::Test {
 protected:
  void outb(std::uint16_t port, std::uint8_t value) {
    writes.emplace_back(port, value);
    dma.writePort(port, value);
  }
  std::uint8_t inb(std::uint16_t port) { return dma.readPort(port); }

  // Programs a channel the way a driver does: mask, clear flip-flop, mode, address, count, page.
  void program(const ChannelPorts& p, std::uint32_t physical, std::uint32_t transfers, std::uint8_t mode) {
    // Bit 2 of the value sets the mask and the low two bits pick the channel: 5 masks channel 1, 1
    // unmasks it.
    outb(0x0A, static_cast<std::uint8_t>(p.channel + 4));
    // Address and count take two bytes each through one port. Clearing the flip-flop makes the
    // next byte the low one, and the four writes below leave it there again.
    outb(0x0C, 0);
    outb(0x0B, static_cast<std::uint8_t>(mode | p.channel));
    outb(p.address, physical & 0xFF);
    outb(p.address, (physical >> 8) & 0xFF);
    // The register holds one less than the number of transfers: 200 is written as 0xC7, 0x00. Zero
    // transfers would wrap to 0xFFFF.
    outb(p.count, (transfers - 1) & 0xFF);
    outb(p.count, ((transfers - 1) >> 8) & 0xFF);
    outb(p.page, (physical >> 16) & 0xFF);
  }
  void fillPattern(std::uint32_t at, std::size_t n, std::uint8_t seed) {
    // The step of 7 is odd, so 256 bytes in a row all differ and a read from a slightly wrong
    // address shows up.
    for (std::size_t i = 0; i < n; ++i) memory[at + i] = static_cast<std::uint8_t>(seed + i * 7);
  }
  std::vector<std::uint8_t> take(int channel, std::size_t n) {
    std::vector<std::uint8_t> out(n, 0);
    // Shrinks the buffer to the number of bytes served, so the size of the result tells how far
    // the channel got.
    out.resize(dma.transferToDevice(channel, out.data(), n));
    return out;
  }
  std::vector<std::uint8_t> memoryAt(std::uint32_t at, std::size_t n) const {
    return std::vector<std::uint8_t>(memory.begin() + at, memory.begin() + at + n);
  }

  // Must stay declared before dma, whose initialiser takes this vector's data pointer and size.
  // Resizing it later could leave the controller with a dangling pointer.
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(1 << 20);
  pc::Dma8237 dma{{memory.data(), static_cast<std::uint32_t>(memory.size())}};
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
};

TEST_F(Dma, AddressCountAndPageReadBackThroughTheFlipFlop) {
  for (const ChannelPorts& p : kPorts) {
    dma.reset();
    // 0x5ABCD splits into page 0x05 and address 0xABCD, and 0x1235 transfers give a count of
    // 0x1234, so each byte read back is different.
    program(p, 0x5ABCD, 0x1235, kSingleRead);
    outb(0x0C, 0);
    EXPECT_EQ(inb(p.address), 0xCD) << "channel " << p.channel;
    EXPECT_EQ(inb(p.address), 0xAB);
    EXPECT_EQ(inb(p.count), 0x34) << "count holds transfers - 1";
    EXPECT_EQ(inb(p.count), 0x12);
    EXPECT_EQ(inb(p.page), 0x05);
    EXPECT_EQ(dma.page(p.channel), 0x05);
    EXPECT_EQ(dma.mode(p.channel), kSingleRead | p.channel);
    // A read of the low byte alone leaves the flip-flop on the high byte, whichever register comes next.
    outb(0x0C, 0);
    inb(p.address);
    EXPECT_EQ(inb(p.count), 0x12);
  }
}

TEST_F(Dma, ReadsFromPageTimesSixtyFourKPlusAddress) {
  struct Case {
    int channel;
    std::uint32_t physical;
  };
  for (const Case c : {Case{1, 0x12345}, Case{0, 0x00010}, Case{2, 0x9FF00}, Case{3, 0x7ABCD}}) {
    dma.reset();
    fillPattern(c.physical, 64, 0x31);
    program(kPorts[c.channel], c.physical, 64, kSingleRead);
    outb(0x0A, static_cast<std::uint8_t>(c.channel));
    EXPECT_EQ(take(c.channel, 64), memoryAt(c.physical, 64)) << std::hex << c.physical;
    // The address register moves on by one for each byte within its 16 bits: 0x12345 starts at
    // 0x2345 and ends at 0x2385.
    EXPECT_EQ(dma.currentAddress(c.channel), ((c.physical & 0xFFFF) + 64) & 0xFFFF);
  }
}

TEST_F(Dma, ProgrammingBytesForPhysical12345AreAddress45_23AndPage01) {
  program(kPorts[1], 0x12345, 100, kSingleRead);
  const std::vector<std::pair<std::uint16_t, std::uint8_t>> want = {
      {0x0A, 0x05}, {0x0C, 0x00}, {0x0B, 0x49}, {0x02, 0x45}, {0x02, 0x23}, {0x03, 99}, {0x03, 0}, {0x83, 0x01}};
  EXPECT_EQ(writes, want);
}

TEST_F(Dma, TerminalCountStopsMasksAndSetsStatus) {
  fillPattern(0x20000, 300, 1);
  program(kPorts[1], 0x20000, 200, kSingleRead);
  outb(0x0A, 1);
  EXPECT_EQ(take(1, 150).size(), 150u);
  EXPECT_EQ(inb(0x08) & 0x0F, 0) << "no TC before the last transfer";
  // 150 of the 200 transfers are done, so a request for 100 is cut to the 50 that remain.
  EXPECT_EQ(take(1, 100), memoryAt(0x20000 + 150, 50)) << "only 50 transfers were left";
  EXPECT_TRUE(dma.masked(1)) << "without auto-init the channel masks itself at TC";
  // The count goes from 199 down to 0 and then one step further, and that wrap to 0xFFFF is the
  // terminal count.
  EXPECT_EQ(dma.currentCount(1), 0xFFFF);
  EXPECT_EQ(dma.currentAddress(1), 200);
  EXPECT_EQ(take(1, 10).size(), 0u);
  // The order of these two reads matters, since the first one clears what it reports.
  EXPECT_EQ(inb(0x08) & 0x0F, 0x02) << "TC bit of channel 1";
  EXPECT_EQ(inb(0x08) & 0x0F, 0) << "reading the status clears the TC bits";
}

TEST_F(Dma, AutoInitReloadsAndStaysUnmasked) {
  fillPattern(0x30100, 16, 9);
  program(kPorts[3], 0x30100, 16, kSingleReadAutoInit);
  outb(0x0A, 3);
  std::vector<std::uint8_t> want = memoryAt(0x30100, 16);
  // 26 bytes are asked of a 16-byte block, so the expected data is the whole block followed by its
  // first 10 bytes.
  want.insert(want.end(), want.begin(), want.begin() + 10);
  EXPECT_EQ(take(3, 26), want);
  EXPECT_FALSE(dma.masked(3));
  // The reload put 15 back, and the ten transfers after it leave 5.
  EXPECT_EQ(dma.currentCount(3), 5);
  EXPECT_EQ(inb(0x08) & 0x0F, 0x08);
}

TEST_F(Dma, AddressWrapsInsideThePage) {
  fillPattern(0x20000, 4, 0x50);
  fillPattern(0x2FFFE, 2, 0xA0);
  fillPattern(0x30000, 4, 0xEE);  // what a carry into the page would wrongly read
  program(kPorts[2], 0x2FFFE, 6, kSingleRead);
  outb(0x0A, 2);
  const std::vector<std::uint8_t> want = {memory[0x2FFFE], memory[0x2FFFF], memory[0x20000],
                                          memory[0x20001], memory[0x20002], memory[0x20003]};
  EXPECT_EQ(take(2, 6), want);
  EXPECT_EQ(dma.page(2), 0x02) << "the page register does not count";
}

TEST_F(Dma, DecrementModeReadsDownwardsAndWraps) {
  fillPattern(0x40000, 8, 3);
  fillPattern(0x4FFFE, 2, 0x90);
  program(kPorts[0], 0x40002, 5, 0x68);  // single, decrement, read
  outb(0x0A, 0);
  // The address falls from 0x0002 to 0x0000 and then wraps to 0xFFFF, still in page 4.
  const std::vector<std::uint8_t> want = {memory[0x40002], memory[0x40001], memory[0x40000], memory[0x4FFFF],
                                          memory[0x4FFFE]};
  EXPECT_EQ(take(0, 5), want);
}

TEST_F(Dma, MaskRegistersMasterClearAndDisable) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    bool serviceable;
  };
  // Each case starts from a programmed, masked channel 1. Those that end up blocked by a later
  // write open the channel first, so that this write is what stops it. In the value for port 0x0F
  // each bit masks one channel: 0x0D leaves channel 1 open, 0x02 closes it.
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
    dma.reset();
    program(kPorts[1], 0x10000, 10, kSingleRead);
    for (const auto& [port, value] : c.writes) outb(port, value);
    EXPECT_EQ(dma.serviceable(1), c.serviceable) << c.what;
    EXPECT_EQ(take(1, 4).size(), c.serviceable ? 4u : 0u) << c.what;
  }
}

TEST_F(Dma, MasterClearResetsTheFlipFlopButKeepsAddresses) {
  program(kPorts[1], 0x1ABCD, 10, kSingleRead);
  inb(0x02);  // flip-flop now on the high byte
  outb(0x0D, 0);
  // Without the reset of the flip-flop this read would give the high byte, 0xAB.
  EXPECT_EQ(inb(0x02), 0xCD);
  EXPECT_EQ(inb(0x02), 0xAB);
  EXPECT_TRUE(dma.masked(1));
}

TEST_F(Dma, StatusShowsDeviceAndSoftwareRequests) {
  dma.setRequest(1, true);
  outb(0x09, 0x07);  // software request on channel 3
  // Requests sit in the upper four bits, one per channel: 0x20 for channel 1 and 0x80 for channel
  // 3.
  EXPECT_EQ(inb(0x08), 0xA0);
  dma.setRequest(1, false);
  outb(0x09, 0x03);
  EXPECT_EQ(inb(0x08), 0x00);
}

TEST_F(Dma, WriteOnlyRegistersReadAsFloatingBus) {
  for (std::uint16_t port : {0x09, 0x0A, 0x0B, 0x0C, 0x0E, 0x0F}) EXPECT_EQ(inb(port), 0xFF) << std::hex << port;
  EXPECT_EQ(inb(0x0D), 0x00) << "temporary register";
}

TEST_F(Dma, NonReadTransfersGiveTheDeviceNothingAndLeaveMemory) {
  for (std::uint8_t mode : {std::uint8_t{0x44}, std::uint8_t{0x40}}) {  // write, verify
    dma.reset();
    fillPattern(0x10000, 8, 5);
    const auto before = memoryAt(0x10000, 8);
    program(kPorts[1], 0x10000, 8, mode);
    outb(0x0A, 1);
    // All eight transfers are counted as served although no data comes from memory; the device
    // sees 0xFF for each.
    EXPECT_EQ(take(1, 8), std::vector<std::uint8_t>(8, 0xFF));
    EXPECT_EQ(memoryAt(0x10000, 8), before);
    EXPECT_TRUE(dma.masked(1)) << "the count still runs to TC";
  }
}

TEST_F(Dma, AddressesWithoutMemoryReadFF) {
  program(kPorts[1], 0xFFFFFE, 4, kSingleRead);  // page 0xFF: past the 1 MiB fitted
  outb(0x0A, 1);
  EXPECT_EQ(take(1, 4), std::vector<std::uint8_t>(4, 0xFF));
}

TEST_F(Dma, DeviceHooksHearAccessesAndUnmasking) {
  int accesses = 0, serviceable = 0;
  dma.connect(2, pc::Dma8237::DeviceHooks{[&] { ++accesses; }, [&] { ++serviceable; }});
  program(kPorts[2], 0x10000, 10, kSingleRead);  // 8 register writes, channel masked
  // The page register write counts as an access too: three control writes, two for the address,
  // two for the count and one for the page.
  EXPECT_EQ(accesses, 8);
  EXPECT_EQ(serviceable, 0);
  outb(0x0A, 2);
  EXPECT_EQ(serviceable, 1);
  outb(0x0A, 2);  // already unmasked: nothing new
  inb(0x08);
  EXPECT_EQ(serviceable, 1);
  // The 8 writes of program(), two writes to the mask register and one status read.
  EXPECT_EQ(accesses, 11);
  // The hooks refer to local variables of this test, while the controller belongs to the fixture
  // and outlives them, so they are taken out before the test returns.
  dma.connect(2, {});
}

// The machine's ports 0x00..0x0F and 0x81..0x87 reach its controller, which reads its memory.
TEST(Dma8237OnTheMachine, PortsAndMemoryAreTheMachines) {
  testing_pc::FreshMachine m;
  for (std::uint32_t i = 0; i < 16; ++i) m->memory()[0x23450 + i] = static_cast<std::uint8_t>(0x90 + i);
  pc::outb(0x0A, 0x05);
  pc::outb(0x0C, 0);
  pc::outb(0x0B, 0x49);
  // 0x23450 is page 0x02 and address 0x3450, and a count of 15 means 16 transfers.
  pc::outb(0x02, 0x50);
  pc::outb(0x02, 0x34);
  pc::outb(0x03, 15);
  pc::outb(0x03, 0);
  pc::outb(0x83, 0x02);
  pc::outb(0x0A, 0x01);
  // The reads below start with the low byte. The address is still the programmed one, because
  // unmasking alone moves no data.
  pc::outb(0x0C, 0);
  EXPECT_EQ(pc::inb(0x02), 0x50);
  EXPECT_EQ(pc::inb(0x02), 0x34);
  EXPECT_EQ(pc::inb(0x83), 0x02);
  std::vector<std::uint8_t> got(16);
  ASSERT_EQ(m->dma()->transferToDevice(1, got.data(), got.size()), 16u);
  EXPECT_EQ(got, std::vector<std::uint8_t>(m->memory() + 0x23450, m->memory() + 0x23460));
  // The 16 bytes taken were the whole block, so the terminal count bit of channel 1 is set.
  EXPECT_EQ(pc::inb(0x08) & 0x0F, 0x02);
}

}  // namespace
