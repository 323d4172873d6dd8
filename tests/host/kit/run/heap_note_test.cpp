// The note the host adds after a program's "Runtime error 203": what was asked, what the heap had
// free, its size and the least --memory that would have held the request.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/kit/run/heap_note.hpp"
#include "platform/dos.hpp"
#include "platform/heap.hpp"
#include "platform/memory.hpp"
#include "tests/support/fresh_machine.hpp"
#include "tests/support/module_builder.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace {

using testing_pc::FreshMachine;

// The newline that ends the text adds no empty line, so back() is the last line that was printed,
// and an empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(HeapNote, SaysWhatWasAskedWhatWasFreeAndWhatWouldHoldIt) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> blocks;  // allocated in turn; the last withinPage when `dma`
    bool dma;
    std::optional<std::string> note;
  };
  // The heap is 64 KiB, 65536 bytes. After one block of 40000, 25536 are free; both blocks make
  // 80000 bytes, 78.1 KiB, so the least whole size is 79. 600000 bytes are more than even 544 KiB
  // (557056), so no size is named. For the DMA case 20000 + 50000 = 70000 bytes, 68.4 KiB, gives
  // 69.
  const std::vector<Case> cases = {
      {"a second block of two",
       {40000, 40000},
       false,
       "the heap could not give the program 40000 bytes: 25536 of its 65536 bytes (--memory=64) were free, the largest "
       "block 25536; it needs at least --memory=79"},
      {"more than any heap",
       {600000},
       false,
       "the heap could not give the program 600000 bytes: 65536 of its 65536 bytes (--memory=64) were free, the "
       "largest block 65536; no --memory up to 544 would hold it"},
      {"a DMA buffer past a page boundary",
       {20000, 50000},
       true,
       "the heap could not give the program 50000 bytes within one 64 KiB DMA page: 45536 of its 65536 bytes "
       "(--memory=64) were free, the largest block 45536; it needs at least --memory=69"},
      {"everything fits", {20000, 20000}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // A machine of its own for each case, so that blocks and a failed request of one case don't
    // count in the next. It outlives the run because HeapNote reads the heap's state afterwards.
    FreshMachine m(testing_pc::Configured([](auto& config) { config.heapKiB = 64; }));
    const int code = m.run([&] {
      for (std::size_t i = 0; i < c.blocks.size(); ++i)
        pc::GetMem(c.blocks[i],
                   c.dma && i + 1 == c.blocks.size() ? pc::Placement::withinDmaPage : pc::Placement::anywhere);
    });
    // A case without a note is one that must end normally; a case with one must stop with 203.
    EXPECT_EQ(code, c.note ? 203 : 0) << c.what;
    EXPECT_EQ(host::HeapNote(*m, code), c.note) << c.what;
  }
}

TEST(HeapNote, OnlyForAHeapThatRanOut) {
  // Error 203 from the static data, and another stop after a failed request, say nothing.
  FreshMachine statics;
  // 0xA0000 bytes are 640 KiB. The exit code is the same 203 as for the heap, so the code alone
  // can't decide whether a note is due.
  EXPECT_EQ(statics.run([] { pc::StaticData(0xA0000); }), 203);
  EXPECT_EQ(host::HeapNote(*statics, 203), std::nullopt);

  FreshMachine other(testing_pc::Configured([](auto& config) { config.heapKiB = 64; }));
  // Asked of the heap directly, the request fails without ending the program. The run then stops
  // with 1, and the failure left behind must not bring a note.
  ASSERT_FALSE(other->heap().allocate(100000, false));
  EXPECT_EQ(other.run([] { pc::Halt(1); }), 1);
  EXPECT_EQ(host::HeapNote(*other, 1), std::nullopt);
}

TEST(HeapNote, TheIntroWithAModuleTooLargeForItsHeap) {
  SKIP_UNLESS_BUILT(testing_pc::MirkalonProgram());
  // Three instruments of 100000 bytes: 300 KB of samples, with the pictures' buffers too much
  // for the default heap.
  testing_pc::ScratchDirectory dir;
  testing_pc::ModuleBuilder big;
  for (int i = 1; i <= 3; ++i) big.instrument(i, testing_pc::Sample(testing_pc::Ramp(100000)));
  big.cell(0, 1, 1, 428, 1);
  const auto module = big.writeTo(dir / "big.mod");
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {testing_pc::MirkalonProgram().string(), "--headless",
                                     "--dos-dir=" + dir.path().string(), "--music=" + module.string(), "--until=5"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing_pc::RunProgram({.args = args});
  };

  // First the default heap, where the run has to fail. The program's error goes to standard output
  // and the host's note to standard error, so the two are read apart.
  const testing_pc::ProgramEnd small = run({});
  ASSERT_TRUE(small.exited(203)) << small;
  EXPECT_EQ(Lines(small.out).back(), "Runtime error 203") << "the program's own last line, unchanged";
  const std::vector<std::string> notes = Lines(small.err);
  ASSERT_EQ(notes.size(), 1u) << small.err;
  // rfind with position 0 looks only at the start of the line, so this is a test for a prefix.
  EXPECT_EQ(notes[0].rfind("mirkalon: the heap could not give the program ", 0), 0u) << notes[0];
  EXPECT_NE(notes[0].find("(--memory=450)"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("; it needs at least --memory="), std::string::npos) << notes[0];

  // The same module with 544, the largest size the notes speak of. Only the absence of the heap's
  // messages is checked, not the exit code.
  const testing_pc::ProgramEnd large = run({"--memory=544"});
  EXPECT_EQ(large.err.find("heap"), std::string::npos) << large.err;
  EXPECT_EQ(large.out.find("Runtime error"), std::string::npos) << large.out;
}

}  // namespace
