// velmor's terminal screen: the meters and the status line redrawn in place (the cursor taken
// back up over exactly the lines drawn), the pattern's rows above them, and all of it taken away
// before other lines.
#include "host/native/player_screen.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "host/kit/run/velmor_screen.hpp"

namespace {

using namespace host::velmor;

VelmorProgress Row(int row, bool newRow = true) {
  VelmorProgress p;
  p.position = 1;
  p.positions = 2;
  p.row = row;
  p.speed = 6;
  p.tempo = 125;
  p.channels = 4;
  p.lengthTenths = 80;
  p.volume = 29;
  p.newRow = newRow;
  p.levels = {255, 0, 0, 0};
  p.cells[0] = {0x01, 0xAC, 0x10, 0x00};
  return p;
}

struct Screen {
  std::ostringstream screen, rows;
  PlayerScreen shown;
  explicit Screen(PlayerScreenSettings settings) : shown(screen, rows, [&] {
    settings.columns = [] { return 81; };
    return settings;
  }()) {}
  std::string take() {
    std::string text = screen.str();
    screen.str("");
    return text;
  }
};

TEST(PlayerScreen, MetersAndStatusAreRedrawnInPlaceAndTakenAwayWhole) {
  Screen s({.status = true, .meters = true, .pattern = false, .columns = {}});
  const std::string meters = MeterLine(Row(1), 80), status1 = StatusLine(Row(1), false, 80);
  s.shown.show(Row(1));
  EXPECT_EQ(s.take(), "\r" + meters + "\x1b[K\n" + status1 + "\x1b[K");
  EXPECT_TRUE(s.shown.shown());
  // The next row goes back up the one line above the status line.
  s.shown.show(Row(2));
  EXPECT_EQ(s.take(), "\x1b[1A\r" + meters + "\x1b[K\n" + StatusLine(Row(2), false, 80) + "\x1b[K");
  s.shown.setPaused(true);
  EXPECT_EQ(s.take(), "\x1b[1A\r" + meters + "\x1b[K\n" + StatusLine(Row(2), true, 80) + "\x1b[K");
  // Taken away: up to its first line, cleared to the end; a line written now starts there.
  s.shown.show(std::nullopt);
  EXPECT_EQ(s.take(), "\x1b[1A\r\x1b[J");
  EXPECT_FALSE(s.shown.shown());
  s.shown.hide();
  EXPECT_EQ(s.take(), "");
  // Drawn again from where the cursor is, with no line to go back over.
  s.shown.show(Row(3));
  EXPECT_EQ(s.take().rfind("\r" + meters, 0), 0u);
  EXPECT_EQ(s.rows.str(), "");
}

TEST(PlayerScreen, PatternRowsScrollAboveTheScreenOncePerRow) {
  Screen s({.status = true, .meters = false, .pattern = true, .columns = {}});
  s.shown.show(Row(1));
  EXPECT_EQ(s.rows.str(), PatternRowLine(Row(1), 80) + "\n");
  EXPECT_EQ(s.take(), "\r" + StatusLine(Row(1), false, 80) + "\x1b[K");
  // A new row: the status line is cleared before the row goes above it.
  s.shown.show(Row(2));
  EXPECT_EQ(s.take(), "\r\x1b[J\r" + StatusLine(Row(2), false, 80) + "\x1b[K");
  // The same row again (a key): no second pattern line.
  s.shown.show(Row(2, false));
  EXPECT_EQ(s.rows.str(), PatternRowLine(Row(1), 80) + "\n" + PatternRowLine(Row(2), 80) + "\n");
}

TEST(PlayerScreen, WithoutATerminalOnlyThePatternsRowsAreWritten) {
  Screen s({.status = false, .meters = false, .pattern = true, .columns = {}});
  s.shown.show(Row(1));
  s.shown.show(Row(2));
  s.shown.setPaused(true);
  s.shown.show(std::nullopt);
  EXPECT_EQ(s.take(), "");
  EXPECT_EQ(s.rows.str(), PatternRowLine(Row(1)) + "\n" + PatternRowLine(Row(2)) + "\n");
}

}  // namespace
