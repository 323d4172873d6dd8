// velmor's front end as a user runs it: --info's blocks and exit codes, what a list says once,
// the pattern view's rows, and the list options it refuses.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/module_builder.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run_program.hpp"

namespace {

using testing_pc::ProgramEnd;
using testing_pc::ScratchDirectory;
using testing_pc::VelmorProgram;

// Overlapping matches count too, since each search resumes one character after the last hit: "aa"
// is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The program's own path goes first in the argument list, ahead of the test's arguments.
ProgramEnd Velmor(std::vector<std::string> args) {
  testing_pc::ProgramRun run;
  run.args = {VelmorProgram().string()};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.timeout = std::chrono::seconds(60);
  return testing_pc::RunProgram(run);
}

TEST(VelmorFrontEnd, InfoPrintsEachModulesBlockAndNamesTheBadOnes) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  testing_pc::ModuleBuilder song = testing_pc::Playable();
  song.title("two patterns");
  // A named instrument without sample data: its line in the block is the name alone, while the
  // empty slot 2 gets no line.
  song.instrument(3, testing_pc::Sample({}, 0, 0, 0, "greetings"));
  song.writeTo(dir / "song.mod");
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the program runs.
  std::ofstream(dir / "notes.txt") << "not a module at all, just some words\n";
  const std::string module = (dir / "song.mod").string();
  // Two positions of 64 rows at 2772 frames each, at 22222 Hz: 15.97 s.
  const std::string block = module +
                            "\n"
                            "  title      two patterns\n"
                            "  format     M.K. (31 sample slots)\n"
                            "  channels   4\n"
                            "  positions  2 (2 patterns)\n"
                            "  length     0:15.9 (128 rows at 22222 Hz, once through)\n"
                            "  samples\n"
                            "     1                            2000 bytes  vol 64  loop 0+2000\n"
                            "     3  greetings\n";
  const ProgramEnd good = Velmor({"--info", module});
  EXPECT_TRUE(good.exited(0)) << good;
  // Compares the whole text, spacing included. 128 x 2772 / 22222 = 15.97 s is expected as 15.9,
  // so tenths are cut off, not rounded.
  EXPECT_EQ(good.out, block);
  EXPECT_EQ(good.err, "");

  // The good module stands on both sides of the two bad files, so a second block on stdout proves
  // that a bad file does not end the list, though it does make the exit code 1.
  const ProgramEnd mixed = Velmor({"--info", module, (dir / "notes.txt").string(), (dir / "gone.mod").string(), module});
  EXPECT_TRUE(mixed.exited(1)) << mixed;
  EXPECT_EQ(mixed.out, block + "\n" + block);
  EXPECT_EQ(Count(mixed.err, "notes.txt: "), 1u) << mixed.err;
  EXPECT_EQ(Count(mixed.err, "gone.mod: "), 1u) << mixed.err;
}

// The card's line once for a list, each module's "Playing" line for each.
TEST(VelmorFrontEnd, AListSaysTheCardOnce) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  testing_pc::Playable().writeTo(dir / "a.mod");
  testing_pc::Playable().writeTo(dir / "b.mod");
  std::filesystem::create_directory(dir / "out");
  // With a folder after --wav=, each module gets a file named after itself, b.mod giving
  // out/b.wav.
  const ProgramEnd end =
      Velmor({"--jobs=1", "--wav=" + (dir / "out").string() + "/", (dir / "a.mod").string(), (dir / "b.mod").string()});
  EXPECT_TRUE(end.exited(0)) << end;
  EXPECT_EQ(Count(end.out, "Soundblaster 16 ASP o compatible detectada en 220h, IRQ 5."), 1u) << end.out;
  EXPECT_EQ(Count(end.out, "Playing \"test module\""), 2u) << end.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "out" / "b.wav"));
}

TEST(VelmorFrontEnd, PatternShowsEveryRowInTrackerNotation) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  testing_pc::ModuleBuilder song = testing_pc::Playable();
  // These arguments come back in the last check as pattern 1, row 2, fourth channel, period 214 as
  // C-3, sample 01 and effect A0F.
  song.cell(1, 2, 4, 214, 1, 0xA, 0x0F);
  song.writeTo(dir / "song.mod");
  const ProgramEnd end = Velmor({"--pattern", "--wav=" + (dir / "song.wav").string(), (dir / "song.mod").string()});
  EXPECT_TRUE(end.exited(0)) << end;
  // Only a row's last bar is followed by a newline, so this counts rows: 2 patterns of 64.
  EXPECT_EQ(Count(end.out, "|\n"), 128u) << end.out;
  // The newlines at both ends make this match a complete line, not a part of one.
  EXPECT_NE(end.out.find("\n  1   0  1 |C-2 01 ...|--- .. ...|--- .. ...|--- .. ...|\n"), std::string::npos) << end.out;
  EXPECT_NE(end.out.find("\n  2   1  2 |--- .. ...|--- .. ...|--- .. ...|C-3 01 A0F|\n"), std::string::npos);
}

TEST(VelmorFrontEnd, RepeatIntoFilesIsRefused) {
  SKIP_UNLESS_BUILT(VelmorProgram());
  ScratchDirectory dir;
  testing_pc::Playable().writeTo(dir / "a.mod");
  const ProgramEnd end = Velmor({"--repeat", "--wav=" + (dir / "a.wav").string(), (dir / "a.mod").string()});
  EXPECT_TRUE(end.exited(2)) << end;
  EXPECT_NE(end.err.find("--repeat"), std::string::npos) << end.err;
  // The refusal has to come before the output is created, so no file may be left behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.wav"));
}

}  // namespace
