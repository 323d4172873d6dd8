// The heap, the DOS files and the ways a program ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using testing_pc::FreshMachine;

// Runs small programs on a fresh machine and checks how they end, what the heap hands out and
// which files they can open. A program is a lambda given to m.run, which returns its exit code
// after the exit procedures have run. Those procedures log their names in this global list, and a
// test that uses the list clears it first because it outlives each test. The file tests share a
// fixture with a temporary directory holding one ten-byte file.
std::vector<std::string> g_order;
pc::ExitProcedure g_savedA = nullptr, g_savedB = nullptr;
void ExitA() {
  g_order.push_back("A");
  // Puts back the procedure that was hooked before this one, so that the chain goes on to it.
  pc::SetExitProc(g_savedA);
}
void ExitB() {
  g_order.push_back("B");
  pc::SetExitProc(g_savedB);
}

// Each procedure saves the current one before replacing it, so B's saved link is A and A's is
// whatever was there at the start. The end of the program therefore runs B, then A.
void HookBoth() {
  g_savedA = pc::GetExitProc();
  pc::SetExitProc(&ExitA);
  g_savedB = pc::GetExitProc();
  pc::SetExitProc(&ExitB);
}

TEST(ExitChain, RunsLastHookedFirstThenEnds) {
  FreshMachine m;
  g_order.clear();
  const int code = m.run([] {
    HookBoth();
    pc::Halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(g_order, (std::vector<std::string>{"B", "A"}));
}

TEST(ExitChain, FallingOffTheEndIsHaltZero) {
  FreshMachine m;
  g_order.clear();
  EXPECT_EQ(m.run([] { HookBoth(); }), 0);
  EXPECT_EQ(g_order.size(), 2u);
}

TEST(Heap, ExhaustionStopsWithError203AfterTheChain) {
  FreshMachine m(testing_pc::Configured([](auto& c) { c.heapKiB = 64; }));
  g_order.clear();
  const int code = m.run([] {
    HookBoth();
    (void)pc::GetMem(40000);
    (void)pc::GetMem(40000);  // 64 KiB cannot hold both
    g_order.push_back("not reached");
  });
  EXPECT_EQ(code, 203);
  EXPECT_EQ(g_order, (std::vector<std::string>{"B", "A"}));
  EXPECT_NE(m.console.find("Runtime error 203"), std::string::npos);
  // 18 is the length of the message with its line break, so nothing may follow it on the console.
  EXPECT_EQ(m.console.rfind("Runtime error 203\n"), m.console.size() - 18) << "printed after the chain, last";
}

TEST(Heap, DmaPlacementNeverStraddlesA64KPage) {
  FreshMachine m;
  m.run([] {
    // Walk allocations through the heap so some would straddle a boundary if allowed.
    for (int i = 0; i < 40; ++i) {
      (void)pc::GetMem(3000 + 17 * i);
      // The sizes above vary so that these blocks meet the 64 KiB boundaries at shifting offsets.
      // Nothing is freed, so the run covers some 453,000 bytes and several pages.
      const pc::FarPtr b = pc::GetMem(8000, pc::Placement::withinDmaPage);
      EXPECT_EQ(b.linear() >> 16, (b.linear() + 7999) >> 16) << "block " << i;
      EXPECT_EQ(b.off, 0) << "heap blocks start on a paragraph";
    }
  });
}

TEST(Heap, FreedBlocksCoalesce) {
  FreshMachine m;
  m.run([] {
    const std::uint32_t before = pc::MaxAvail();
    const pc::FarPtr a = pc::GetMem(64000), b = pc::GetMem(64000), c = pc::GetMem(8000);
    // The blocks are freed out of order. The largest free block can return to its old size only if
    // neighbours are joined whichever goes first.
    pc::FreeMem(b, 64000);
    pc::FreeMem(a, 64000);
    pc::FreeMem(c, 8000);
    EXPECT_EQ(pc::MaxAvail(), before);
    EXPECT_EQ(pc::MemAvail(), before);
  });
}

TEST(Heap, DefaultSizeIsWhatTheDosMachineLeaves) {
  FreshMachine m;
  EXPECT_EQ(m->heap().end(), 0xA0000u);
  EXPECT_EQ(m->heap().freeBytes(), pc::MachineConfig::kDefaultHeapKiB * 1024);
}

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("dosfiles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "DATA.BIN", std::ios::binary) << "0123456789";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(DosFiles, OpensCaseInsensitivelyReadsAndSeeks) {
  FreshMachine m(testing_pc::Configured([&](auto& c) { c.dosDirectory = dir; }));
  m.run([] {
    pc::DosFile f;
    // A failed ASSERT_TRUE returns from the lambda only; the program then ends normally and the
    // test function goes on.
    ASSERT_TRUE(pc::OpenFile(f, "data.bin"));
    EXPECT_EQ(pc::FileSize(f), 10u);
    pc::Seek(f, 6);
    char buf[4];
    pc::BlockRead(f, buf, 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    pc::CloseFile(f);
  });
}

TEST_F(DosFiles, NamesOutsideTheDirectoryAndMissingFilesDoNotOpen) {
  // This file really exists, so a refusal to open it comes from the rule about names and not from
  // a missing file.
  std::ofstream(dir.parent_path() / "outside.txt") << "x";
  FreshMachine m(testing_pc::Configured([&](auto& c) { c.dosDirectory = dir; }));
  m.run([] {
    pc::DosFile f;
    for (const char* name : {"missing.dat", "..\\outside.txt", "../outside.txt", "C:\\DATA.BIN", "\\DATA.BIN", ""})
      EXPECT_FALSE(pc::OpenFile(f, name)) << name;
  });
  std::filesystem::remove(dir.parent_path() / "outside.txt");
}

TEST_F(DosFiles, ShortReadStopsWithError100) {
  FreshMachine m(testing_pc::Configured([&](auto& c) { c.dosDirectory = dir; }));
  const int code = m.run([] {
    pc::DosFile f;
    ASSERT_TRUE(pc::OpenFile(f, "DATA.BIN"));
    char buf[20];
    // The file has 10 bytes. Asking for 20 ends the program, and the error number becomes its exit
    // code.
    pc::BlockRead(f, buf, 20);
  });
  EXPECT_EQ(code, 100);
}

TEST_F(DosFiles, MappedFileAppearsUnderItsDosName) {
  FreshMachine m(testing_pc::Configured([&](auto& c) {
    // With no usable directory, the open below can succeed only through the mapped file.
    c.dosDirectory = "/nonexistent";
    c.mappedFile = dir / "DATA.BIN";
    c.mappedFileName = "song.dat";
  }));
  m.run([] {
    pc::DosFile f;
    ASSERT_TRUE(pc::OpenFile(f, "SONG.DAT"));
    EXPECT_EQ(pc::FileSize(f), 10u);
  });
}

TEST(DosArguments, ByNumberAndMissingReadEmpty) {
  FreshMachine m(testing_pc::Configured([](auto& c) { c.arguments = {"-I7", "/d3"}; }));
  EXPECT_EQ(pc::ParamCount(), 2);
  EXPECT_EQ(pc::ParamStr(1), "-I7");
  EXPECT_EQ(pc::ParamStr(2), "/d3");
  EXPECT_EQ(pc::ParamStr(3), "");
  EXPECT_EQ(pc::ParamStr(11), "");
}

TEST(TextToInt, RunTimeLibraryConversion) {
  FreshMachine m;
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Leading blanks, a sign and $ for hexadecimal are accepted. Anything else that does not convert
  // as a whole gives 0, including a trailing blank, a lone $ and a number too large for 32 bits.
  for (const Case c : {Case{"7", 7}, Case{"  12", 12}, Case{"+5", 5}, Case{"-3", -3}, Case{"$A", 10}, Case{"$ff", 255},
                       Case{"", 0}, Case{"i5", 0}, Case{"5x", 0}, Case{"$", 0}, Case{"12 ", 0}, Case{"99999999999", 0}})
    EXPECT_EQ(pc::TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(Delay, AdvancesTheClockAndServesInterrupts) {
  FreshMachine m;
  const pc::Tick t0 = m->now();
  const std::uint32_t ticks0 = m->biosTicks();
  pc::Delay(1000);
  EXPECT_GE(m->now() - t0, pc::kSecond);
  // The timer ticks about 18.2 times a second, and whole ticks make the difference 18 or 19, hence
  // the tolerance of 1.
  EXPECT_NEAR(static_cast<double>(m->biosTicks() - ticks0), 18.2, 1.0);
}

}  // namespace
