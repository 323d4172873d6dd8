// The MOD loader: layouts and channel counts by signature, pattern slots, the pattern count from
// the space before the sample data, length words, and the fatal and refused loads.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/console.hpp"
#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "tests/player/player_fixture.hpp"

namespace {

using testing_pc::CellSpec;
using testing_pc::Constant;
using testing_pc::EncodeCell;
using testing_pc::ModuleBuilder;
using testing_pc::PlayerTest;
using testing_pc::Ramp;
using testing_pc::Sample;
using testing_pc::SampleSpec;

// Builds small module files in memory, writes them to the scratch DOS directory, loads them and
// compares the loader's global results with what was put in. Most tests go through the fixture's
// Load; those that need raw bytes or a span set ModuleFileName, ModuleOffset and ModuleLength
// themselves and call LoadModule. Two outcomes are kept apart: a refused load returns false, while
// a short read or a full heap ends the program with a run-time error. The fatal cases therefore
// run inside a FreshMachine of their own, whose exit code, exit chain and console are checked
// afterwards.
class Loader : public PlayerTest {};

// p counts from 0, as the slots do. The bytes are copied out of emulated memory, so the result
// does not change with a later load.
std::vector<std::uint8_t> PatternBlock(int p) {
  const std::uint8_t* block = pc::HostPtr(CurrentModule.patterns[p]);
  return std::vector<std::uint8_t>(block, block + PatternBytes);
}

struct SignatureCase {
  const char* signature;
  bool wideLayout;  // 31 instruments
  int channels;
};

// Only the exact, case-sensitive signatures in the wide rows select 31 instruments. Any other four
// bytes, FLT8 and 6CHN among them, fall back to 15 instruments and four channels.
TEST_F(Loader, SignatureChoosesLayoutAndChannels) {
  const SignatureCase cases[] = {
      {"M.K.", true, 4},  {"FLT4", true, 4},  {"8CHN", true, 8},  {"FLT8", false, 4},
      {"6CHN", false, 4}, {"    ", false, 4}, {"m.k.", false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature);
    ModuleBuilder b;
    if (c.wideLayout) {
      b.signature(c.signature);
    } else {
      b.fifteenInstruments();
    }
    // Order entries, rows and channels are spread so that a wrong header size or row width moves
    // at least one of the values checked below.
    b.order({1, 0, 1}).instrument(2, Sample(Ramp(64), 40)).cell(1, 2, 3, 428, 2, 0xC, 0x21).cell(0, 64, 4, 856, 1);
    auto bytes = b.bytes();
    // With 15 instruments the header is 600 bytes, so offset 1080 is 480 bytes into pattern 0: row
    // 31, channel 1. Neither cell checked below is there.
    std::memcpy(bytes.data() + 1080, c.signature, 4);  // in a 15-instrument file this is pattern data
    WriteFile("sig.mod", bytes);
    ModuleFileName = "sig.mod";
    ASSERT_TRUE(LoadModule());

    EXPECT_EQ(ChannelCount, c.channels);
    EXPECT_EQ(FilePatternBytes, c.channels == 8 ? 2048 : 1024);
    // The shift is the base 2 logarithm of the channel count: 2 for four channels, 3 for eight.
    EXPECT_EQ(MixShift, c.channels == 8 ? 3 : 2);
    EXPECT_EQ(SongLength, 3);
    // OrderList counts from 1, so the file's first entry is at index 1.
    EXPECT_EQ(OrderList[1], 1);
    EXPECT_EQ(OrderList[2], 0);
    EXPECT_EQ(OrderList[3], 1);
    EXPECT_EQ(PatternCount, 2);
    EXPECT_EQ(CurrentModule.instruments[2].length, 64);
    EXPECT_EQ(CurrentModule.instruments[2].volume, 40);
    EXPECT_EQ(Bytes(CurrentModule.instruments[2].data, 64), Ramp(64));
    const std::uint8_t* p1 = pc::HostPtr(CurrentModule.patterns[1]);
    // A slot row takes 32 bytes for either channel count. Row 2, channel 3 is at 1 * 32 + 2 * 4 =
    // 40.
    EXPECT_EQ(std::vector<std::uint8_t>(p1 + 1 * 32 + 2 * 4, p1 + 1 * 32 + 3 * 4),
              EncodeCell(CellSpec{428, 2, 0xC, 0x21}));
    const std::uint8_t* p0 = pc::HostPtr(CurrentModule.patterns[0]);
    EXPECT_EQ(std::vector<std::uint8_t>(p0 + 63 * 32 + 3 * 4, p0 + 63 * 32 + 4 * 4),
              EncodeCell(CellSpec{856, 1, 0, 0}));
  }
}

TEST_F(Loader, FourChannelRowsFillTheFirstHalfOfTheirSlots) {
  ModuleBuilder b;
  // The period carries the row and the instrument carries the channel, so no two cells are equal
  // and a misplaced one is noticed.
  for (int row = 1; row <= 64; ++row)
    for (int ch = 1; ch <= 4; ++ch)
      b.cell(0, row, ch, static_cast<std::uint16_t>(0x100 + row), static_cast<std::uint8_t>(ch), 0xF, 0xFF);
  ASSERT_TRUE(Load(b));
  const auto block = PatternBlock(0);
  for (int row = 1; row <= 64; ++row) {
    for (int ch = 1; ch <= 4; ++ch) {
      const auto want =
          EncodeCell(CellSpec{static_cast<std::uint16_t>(0x100 + row), static_cast<std::uint8_t>(ch), 0xF, 0xFF});
      ASSERT_EQ(std::vector<std::uint8_t>(block.begin() + (row - 1) * 32 + (ch - 1) * 4,
                                          block.begin() + (row - 1) * 32 + ch * 4),
                want)
          << "row " << row << " channel " << ch;
    }
    // The file's rows are 16 bytes but the slot's are 32; the half that belongs to channels 5 to 8
    // must be zero.
    for (int i = 16; i < 32; ++i) ASSERT_EQ(block[(row - 1) * 32 + i], 0) << "row " << row;
  }
}

TEST_F(Loader, EightChannelRowsFillWholeSlots) {
  ModuleBuilder b;
  b.eightChannels();
  for (int row = 1; row <= 64; ++row)
    for (int ch = 1; ch <= 8; ++ch)
      b.cell(0, row, ch, static_cast<std::uint16_t>(row * 8 + ch), static_cast<std::uint8_t>(ch + 16));
  ASSERT_TRUE(Load(b));
  const auto block = PatternBlock(0);
  for (int row = 1; row <= 64; ++row)
    for (int ch = 1; ch <= 8; ++ch) {
      PatternCell cell;
      std::memcpy(cell.bytes, block.data() + (row - 1) * 32 + (ch - 1) * 4, 4);
      ASSERT_EQ(cell.period(), row * 8 + ch);
      ASSERT_EQ(cell.instrument(), ch + 16);
    }
}

TEST_F(Loader, FifteenInstrumentLayoutReadsItsOwnOffsets) {
  ModuleBuilder b;
  b.fifteenInstruments().title("fifteen").order({0, 0}).songLength(7);
  // Song length 7 differs from the two order entries, so it can only come from its own header
  // byte. Instrument 15 is the last one in this layout.
  b.instrument(1, Sample(Ramp(32), 10, 4, 16, "first")).instrument(15, Sample(Constant(40, 0x55), 64, 0, 0, "last"));
  ASSERT_TRUE(Load(b));
  EXPECT_EQ(SongLength, 7);
  EXPECT_EQ(CurrentModule.instruments[1].repeatStart, 4);
  EXPECT_EQ(CurrentModule.instruments[1].repeatLength, 16);
  EXPECT_EQ(CurrentModule.instruments[1].name, std::string("first") + std::string(17, '\0'));
  EXPECT_EQ(Bytes(CurrentModule.instruments[15].data, 40), Constant(40, 0x55));
  EXPECT_EQ(CurrentModule.title, std::string("fifteen") + std::string(13, '\0'));
}

// The expected counts fit (space + 1) / 1024, rounded down. Three patterns and 1022 spare bytes
// give 4095 / 1024 = 3; with 1023 spare bytes it is 4096 / 1024 = 4.
TEST_F(Loader, PatternCountFollowsTheSpaceBeforeTheSamples) {
  struct Case {
    std::uint32_t spare;
    int patterns;
  };
  for (const Case c : {Case{0, 3}, Case{1022, 3}, Case{1023, 4}, Case{1024, 4}, Case{2047, 5}}) {
    SCOPED_TRACE(c.spare);
    ModuleBuilder b;
    b.patternCount(3).spareBytes(c.spare, 0xEE).instrument(1, Sample(Constant(100, 0x42)));
    ASSERT_TRUE(Load(b));
    EXPECT_EQ(PatternCount, c.patterns);
    if (c.spare == 1023) {
      const auto fourth = PatternBlock(3);
      // The spare bytes cover 3072 to 4094 of the pattern space, so the fourth pattern's last
      // byte, 4095, is already sample data. Both are in channel 4 of row 64.
      EXPECT_EQ(fourth[63 * 32 + 14], 0xEE);
      EXPECT_EQ(fourth[63 * 32 + 15], 0x42) << "the fourth pattern's last byte is the first sample byte";
    }
    // The samples are found from the end of the file, so the spare bytes must not shift them.
    EXPECT_EQ(Bytes(CurrentModule.instruments[1].data, 100), Constant(100, 0x42));
  }
}

TEST_F(Loader, LengthWordsAreDoubledIn16Bits) {
  struct Case {
    std::uint16_t word;
    std::uint16_t length;
  };
  // 0x8000 doubles to 0x10000 and keeps 0; 0x8001 doubles to 0x10002 and keeps 2. 0x7FFF gives the
  // longest length, 65534.
  for (const Case c : {Case{0, 0}, Case{1, 2}, Case{0x7FFF, 0xFFFE}, Case{0x8000, 0}, Case{0x8001, 2}}) {
    SCOPED_TRACE(c.word);
    ModuleBuilder b;
    SampleSpec s = Sample(Ramp(c.length), 64);
    s.lengthWord = c.word;
    b.instrument(1, s).instrument(2, Sample(Constant(30, 0x11)));
    ASSERT_TRUE(Load(b));
    EXPECT_EQ(CurrentModule.instruments[1].length, c.length);
    EXPECT_EQ(CurrentModule.instruments[1].data.isNull(), c.length == 0) << "an empty instrument has no block";
    if (c.length) {
      EXPECT_EQ(Bytes(CurrentModule.instruments[1].data, c.length), Ramp(c.length));
    }
    // The second sample starts right after the wrapped length of the first, so a length taken
    // without the wrap would show here.
    EXPECT_EQ(Bytes(CurrentModule.instruments[2].data, 30), Constant(30, 0x11));
  }
}

TEST_F(Loader, VolumeIsKeptAsStoredAndFinetuneIsIgnored) {
  for (std::uint8_t finetune : {0, 5, 15}) {
    ModuleBuilder b;
    // Volume 80 is above the format's usual top of 64 and must come through without clamping.
    SampleSpec s = Sample(Ramp(64), 80, 2, 40);
    s.finetune = finetune;
    b.instrument(3, s);
    ASSERT_TRUE(Load(b));
    const Instrument& in = CurrentModule.instruments[3];
    EXPECT_EQ(in.volume, 80);
    EXPECT_EQ(in.length, 64);
    EXPECT_EQ(in.repeatStart, 2);
    EXPECT_EQ(in.repeatLength, 40);
  }
}

TEST_F(Loader, TitleAndNamesKeepEveryStoredByte) {
  ModuleBuilder b;
  // The explicit lengths keep the zero bytes, where a plain literal would end. The title is 27
  // characters here and is cut to the 20 the header holds.
  b.title(std::string("ab\0cd", 5) + "efghijklmnopqrstuvwxyz")
      .instrument(1, Sample(Ramp(2), 1, 0, 0, std::string("x\0y", 3)));
  ASSERT_TRUE(Load(b));
  EXPECT_EQ(CurrentModule.title, std::string("ab\0cdefghijklmnopqrs", 20));
  EXPECT_EQ(CurrentModule.instruments[1].name, std::string("x\0y", 3) + std::string(19, '\0'));
  EXPECT_EQ(CurrentModule.instruments[1].name.size(), 22u);
}

TEST_F(Loader, SpanInsideALargerFile) {
  ModuleBuilder b;
  b.instrument(1, Sample(Ramp(50))).cell(0, 1, 1, 428, 1);
  const auto module = b.bytes();
  std::vector<std::uint8_t> file(300, 0xAB);
  file.insert(file.end(), module.begin(), module.end());
  file.insert(file.end(), 500, 0xCD);
  WriteFile("pack.dat", file);
  ModuleFileName = "pack.dat";
  // The sample data is counted back from the end of the span. Without the length the loader would
  // take 0xCD filler for the sample.
  ModuleOffset = 300;
  ModuleLength = static_cast<std::uint32_t>(module.size());
  ASSERT_TRUE(LoadModule());
  EXPECT_EQ(Bytes(CurrentModule.instruments[1].data, 50), Ramp(50));
  EXPECT_EQ(PatternCount, 1);
}

TEST_F(Loader, LeavesSongPositionAndRowAtZeroAndChoosesTheMixer) {
  for (bool stereo : {false, true}) {
    // The mixer is chosen during the load, so the flag has to be set first. Position and row get
    // nonzero values to show that the load resets them.
    StereoEnabled = stereo;
    SongPosition = 9;
    SongRow = 33;
    ASSERT_TRUE(Load(ModuleBuilder{}));
    EXPECT_EQ(SongPosition, 0);
    EXPECT_EQ(SongRow, 0);
    EXPECT_EQ(BufferMixer, stereo ? &FillMixBufferStereo : &FillMixBufferMono);
  }
}

TEST_F(Loader, MissingFileFailsAfterClearingOrderAndInstruments) {
  OrderList[5] = 7;
  Channels[2].instrument = 4;
  // Measured before the call, so a block left behind by the failed load would show.
  const auto before = pc::MemAvail();
  ModuleFileName = "absent.mod";
  EXPECT_FALSE(LoadModule());
  EXPECT_EQ(OrderList[5], 0);
  EXPECT_EQ(Channels[2].instrument, 0);
  EXPECT_EQ(pc::MemAvail(), before);
}

TEST_F(Loader, FifteenInstrumentLayoutEmptiesTheOtherSlots) {
  ModuleBuilder wide;
  wide.instrument(20, Sample(Ramp(64), 50, 0, 0, "old"));
  // This load fills slot 20, which the 15-instrument file has no header for; the second load must
  // still empty it.
  ASSERT_TRUE(Load(wide));
  ASSERT_EQ(CurrentModule.instruments[20].volume, 50);
  ModuleBuilder narrow;
  narrow.fifteenInstruments();
  ASSERT_TRUE(Load(narrow));
  const Instrument& in = CurrentModule.instruments[20];
  EXPECT_EQ(in.length, 0);
  EXPECT_EQ(in.volume, 0);
  EXPECT_TRUE(in.name.empty());
  EXPECT_TRUE(in.data.isNull());
}

TEST_F(Loader, MorePatternsThanSlotsLoadsTheFirst128) {
  ModuleBuilder b;
  b.patternCount(130).cell(127, 5, 2, 300, 9);
  ASSERT_TRUE(Load(b));
  EXPECT_EQ(PatternCount, 128);
  const auto last = PatternBlock(127);
  PatternCell cell;
  // Row 5, channel 2 of the last slot is at 4 * 32 + 4 = 132. Patterns 128 and 129 have no slot.
  std::memcpy(cell.bytes, last.data() + 4 * 32 + 4, 4);
  EXPECT_EQ(cell.period(), 300);
  EXPECT_EQ(cell.instrument(), 9);
}

TEST_F(Loader, SamplesLongerThanTheSpanAreRefused) {
  ModuleBuilder b;
  SampleSpec s = Sample(Ramp(100));
  // Even wrapped to 16 bits, 80000 leaves 14464 bytes, still more than this small file has.
  s.lengthWord = 40000;  // 80000 bytes promised
  b.instrument(1, s);
  const auto before = pc::MemAvail();
  EXPECT_FALSE(Load(b));
  EXPECT_EQ(pc::MemAvail(), before) << "nothing allocated";
  EXPECT_EQ(CurrentModule.instruments[1].length, 0) << "the refused headers are not kept";
}

TEST_F(Loader, SampleDataReachingIntoTheHeaderLeavesNoPatterns) {
  // Lengths that fit the span but leave less than a header before the samples.
  ModuleBuilder b;
  b.patternCount(1).instrument(1, Sample(Ramp(1800)));
  // A normal load first sets the count to 1, so the 0 expected below cannot be a leftover.
  ASSERT_TRUE(Load(b));
  EXPECT_EQ(PatternCount, 1);
  SampleSpec s = Sample(Ramp(1800));
  s.lengthWord = 1500;  // 3000 of the span's 1084 + 1024 + 1800 = 3908 bytes: data from 908
  ModuleBuilder overlap;
  overlap.patternCount(1).instrument(1, s);
  // The samples would start at 908, before the header ends at 1084. That is no error: the load
  // succeeds without patterns.
  ASSERT_TRUE(Load(overlap));
  EXPECT_EQ(PatternCount, 0);
}

// --- the fatal stops ---

int g_exitChainRuns = 0;
pc::ExitProcedure g_savedExit = nullptr;
// Puts the saved procedure back so that the exit chain goes on with it. g_savedExit must be filled
// before this one is installed.
void CountingExit() {
  ++g_exitChainRuns;
  pc::SetExitProc(g_savedExit);
}

struct FatalCase {
  const char* what;
  std::vector<std::uint8_t> file;
  std::uint32_t offset;
  std::uint32_t length;
  int code;
};

TEST_F(Loader, ShortReadsStopWithError100AfterTheExitChain) {
  ModuleBuilder noSamples;
  // The space of 2048 + 1023 = 3071 bytes rounds up to three patterns, which need 3072, and no
  // sample byte follows to supply the last one.
  noSamples.patternCount(2).spareBytes(1023);  // the third pattern's last byte lies past the end
  ModuleBuilder plain;
  plain.instrument(1, Sample(Ramp(60)));
  std::vector<std::uint8_t> packed(100, 0);
  const auto plainBytes = plain.bytes();
  packed.insert(packed.end(), plainBytes.begin(), plainBytes.end());
  const FatalCase cases[] = {
      {"shorter than the signature", std::vector<std::uint8_t>(1000, 0), 0, 0, 100},
      {"last pattern one byte past the end", noSamples.bytes(), 0, 0, 100},
      {"span longer than the file", plain.bytes(), 0, 5000, 100},
      {"offset without a length", packed, 100, 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case ends its program run, so each gets a machine and a console of its own.
    testing_pc::FreshMachine machine(ConfigFor(dir));
    WriteFile("bad.mod", c.file);
    const int code = machine.run([&] {
      g_exitChainRuns = 0;
      g_savedExit = pc::GetExitProc();
      pc::SetExitProc(CountingExit);
      ModuleFileName = "bad.mod";
      ModuleOffset = c.offset;
      ModuleLength = c.length;
      LoadModule();
      // Reached only if the load returns; the exit code is then 0 and the check below fails.
      pc::Halt(0);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(g_exitChainRuns, 1);
    EXPECT_NE(machine.console.find("Runtime error 100"), std::string::npos);
  }
}

TEST_F(Loader, ExhaustedHeapStopsWithError203) {
  ModuleBuilder big;
  big.instrument(1, Sample(Constant(30000, 1))).instrument(2, Sample(Constant(30000, 2)));
  big.writeTo(dir / "big.mod");
  pc::MachineConfig config = ConfigFor(dir);
  config.heapKiB = pc::MachineConfig::kMinHeapKiB;
  testing_pc::FreshMachine machine(config);
  const int code = machine.run([] {
    // The new machine has its own heap, so the player's buffers are allocated again and take their
    // share before the two 30000-byte samples.
    AllocatePlayerBuffers();
    g_exitChainRuns = 0;
    g_savedExit = pc::GetExitProc();
    pc::SetExitProc(CountingExit);
    ModuleFileName = "big.mod";
    LoadModule();
    pc::Halt(0);
  });
  EXPECT_EQ(code, 203);
  EXPECT_EQ(g_exitChainRuns, 1);
  EXPECT_NE(machine.console.find("Runtime error 203"), std::string::npos);
}

}  // namespace
