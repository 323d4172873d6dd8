// The text console: cursor, line breaks, scrolling and the mirror to the host.
#include <gtest/gtest.h>

#include "platform/console.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using testing_pc::FreshMachine;
using testing_pc::ScreenLines;

// Runs console calls on a newly made machine and compares the screen rows, the cursor and the
// host's copy with the expected text. The first two tests clear the screen before writing, so that
// rows count from the top. The last test runs one program on two machines and expects the same
// time and the same screen.
TEST(Console, WritesLinesAtTheCursorAndMirrorsThem) {
  FreshMachine m;
  pc::ClrScr();
  pc::Write("ab");
  pc::WriteLn("c");
  pc::WriteLn();
  pc::WriteLn("\xA4");  // n with tilde, code page 437
  const auto lines = ScreenLines(*m);
  EXPECT_EQ(lines[0], "abc");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "\xA4");
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 4);
  EXPECT_EQ(m.console, "abc\n\n\xA4\n");
}

TEST(Console, ScrollsAtTheBottomAndWrapsLongLines) {
  FreshMachine m;
  pc::ClrScr();
  for (int i = 1; i <= 26; ++i) pc::WriteLn("line " + std::to_string(i));
  auto lines = ScreenLines(*m);
  EXPECT_EQ(lines[0], "line 3");
  EXPECT_EQ(lines[23], "line 26");
  EXPECT_EQ(lines[24], "");
  pc::ClrScr();
  pc::WriteLn(std::string(85, 'x'));
  lines = ScreenLines(*m);
  EXPECT_EQ(lines[0], std::string(80, 'x'));
  EXPECT_EQ(lines[1], "xxxxx");
  EXPECT_EQ(pc::WhereY(), 3);
}

TEST(Console, KeyPressedLooksWithoutTaking) {
  FreshMachine m;
  EXPECT_FALSE(pc::KeyPressed());
  m->keyboard().press({0x1C, 13});
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_TRUE(m->keyboard().waiting());
}

TEST(Determinism, SameProgramSameTicksAndScreen) {
  auto once = [] {
    FreshMachine m;
    m.run([] {
      pc::WriteLn("hello");
      pc::Delay(123);
    });
    return std::make_pair(m->now(), ScreenLines(*m));
  };
  EXPECT_EQ(once(), once());
}

}  // namespace
