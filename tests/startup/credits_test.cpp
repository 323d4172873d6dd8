// The credits screen: its fixed lines, its layout rules and where it leaves the cursor.
#include <gtest/gtest.h>

#include "platform/console.hpp"
#include "startup/credits.hpp"
#include "tests/support/fresh_machine.hpp"

namespace {

using testing_pc::FreshMachine;
using testing_pc::ScreenLines;

// Checks the credits table directly, then prints it and compares the screen. Fixed lines are
// compared whole, while lines with names or contacts are checked only for their frame: opening
// words, column positions, length and ending.
TEST(Credits, FixedLinesAndLayout) {
  const auto& l = CreditsLines;
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "  -*M*I*R*K*A*L*O*N*-");
  EXPECT_EQ(l[2], "-=-=-=-=-=-=-=-=-=-=-=-");
  EXPECT_EQ(l[2].size(), 23u);
  EXPECT_EQ(l[3], "");
  EXPECT_TRUE(l[4].starts_with("Intro creada en Primavera'96 por "));
  EXPECT_NE(l[4].find(" /"), std::string_view::npos) << "handle, blank, slash, initials";
  EXPECT_TRUE(l[5].starts_with("Musica por "));
  EXPECT_NE(l[5].find(" /"), std::string_view::npos);
  EXPECT_EQ(l[6], "");
  EXPECT_EQ(l[7], "Para contactar:");
  EXPECT_EQ(l[8], "- - - - - - - -");
  for (int i = 9; i <= 13; ++i) {
    SCOPED_TRACE(i + 1);
    // Has to hold before positions 27 and 28 are read.
    ASSERT_GT(l[i].size(), 28u);
    EXPECT_NE(l[i][0], ' ') << "left column starts at the first position";
    EXPECT_EQ(l[i][27], ' ') << "left text padded to 28 characters";
    EXPECT_NE(l[i][28], ' ') << "right column starts at position 29";
  }
  EXPECT_EQ(l[14], "");
  EXPECT_TRUE(l[15].starts_with("Saludos: "));
  EXPECT_EQ(l[15].size(), 68u);
  // Nine blanks, the width of "Saludos: ", line the text up with the line above.
  EXPECT_TRUE(l[16].starts_with("         ") && l[16][9] != ' ');
  EXPECT_TRUE(l[16].ends_with("..."));
  EXPECT_TRUE(l[17].starts_with("         y todos en"));
  EXPECT_TRUE(l[17].ends_with("."));
  EXPECT_EQ(l[18], "");
}

TEST(Credits, PrintedLineByLineLeavingTheCursorOnLine21) {
  FreshMachine m;
  // Puts the cursor at the top, so that table index and screen row agree.
  pc::ClrScr();
  PrintCredits();
  const auto screen = ScreenLines(*m);
  for (int i = 0; i < 20; ++i) {
    std::string expected(CreditsLines[i]);
    // Screen lines come without trailing blanks. For an empty line the search gives npos, and npos
    // + 1 wraps to 0.
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(screen[i], expected) << "line " << i + 1;
  }
  EXPECT_EQ(pc::WhereY(), 21);
  EXPECT_EQ(pc::WhereX(), 1);
}

}  // namespace
