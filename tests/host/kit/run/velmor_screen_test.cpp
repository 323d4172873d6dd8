// velmor's screen as text: the status line with its volume, loop and pause, tracker notation for
// a pattern's cells, the meters' scale and the --info block.
#include "host/kit/run/velmor_screen.hpp"

#include <gtest/gtest.h>

namespace {

using namespace host::velmor;

// A song of 31 positions and 1000 tenths, 1:40.0, at volume 29. Tests set only what they are about
// on top of this.
VelmorProgress At(int position, int row, std::uint64_t tenths) {
  VelmorProgress p;
  p.position = position;
  p.positions = 31;
  p.pattern = 4;
  p.row = row;
  p.speed = 6;
  p.tempo = 125;
  p.channels = 4;
  p.tenths = tenths;
  p.lengthTenths = 1000;
  p.volume = 29;
  return p;
}

TEST(VelmorScreen, StatusLineSaysVolumeLoopAndPauseAndKeepsThePosition) {
  VelmorProgress louder = At(3, 1, 123);
  louder.volume = 31;
  VelmorProgress looped = At(3, 1, 123);
  looped.loop = true;
  struct Case {
    const char* name;
    VelmorProgress progress;
    bool paused;
    int width;
    std::string line;
  };
  // Width 0 means no limit. The full line at position 12 has 95 characters; without speed and
  // tempo it has 75 and fits 79, without the pattern 66 and fits 70, without the row 58 and fits
  // 60. Below that it is cut at the width, even after a blank. 36017 tenths show as 60:01.7, as
  // minutes don't turn into hours.
  const Case cases[] = {
      {"playing", At(3, 1, 123), false, 0,
       "pos   3/31   pat   4  row  1  speed  6 tempo 125  0:12.3 / 1:40.0  vol 29/31  loop off"},
      {"paused: the position and the time stay", At(3, 1, 123), true, 0,
       "pos   3/31   pat   4  row  1  speed  6 tempo 125  0:12.3 / 1:40.0  vol 29/31  loop off  paused"},
      {"louder", louder, false, 0,
       "pos   3/31   pat   4  row  1  speed  6 tempo 125  0:12.3 / 1:40.0  vol 31/31  loop off"},
      {"looped", looped, false, 0,
       "pos   3/31   pat   4  row  1  speed  6 tempo 125  0:12.3 / 1:40.0  vol 29/31  loop on"},
      {"80 columns lose the pace first", At(12, 64, 36017), true, 79,
       "pos  12/31   pat   4  row 64  60:01.7 / 1:40.0  vol 29/31  loop off  paused"},
      {"then the pattern", At(12, 64, 36017), true, 70,
       "pos  12/31   row 64  60:01.7 / 1:40.0  vol 29/31  loop off  paused"},
      {"then the row", At(12, 64, 36017), true, 60, "pos  12/31   60:01.7 / 1:40.0  vol 29/31  loop off  paused"},
      {"then what fits", At(12, 64, 36017), false, 30, "pos  12/31   60:01.7 / 1:40.0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = StatusLine(c.progress, c.paused, c.width);
    EXPECT_EQ(line, c.line);
    if (c.width > 0) {
      EXPECT_LE(static_cast<int>(line.size()), c.width);
    }
  }
}

TEST(VelmorScreen, PeriodsAreNamedAsProTrackerNamesThem) {
  // A period halves with each octave: 1712, 856, 428, 214 and 107 are all C. Others go to the
  // nearest note, so 850 is C-1, as 808 is much further away than 856. 0 means no note.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {856, "C-1"}, {808, "C#1"}, {428, "C-2"}, {404, "C#2"}, {214, "C-3"}, {120, "A#3"}, {113, "B-3"},
      {107, "C-4"}, {1712, "C-0"}, {907, "B-0"}, {850, "C-1"},  // a finetuned C-1: the nearest semitone
      {0, "---"},
  };
  for (const auto& [period, name] : cases) EXPECT_EQ(NoteName(period), name) << period;
}

TEST(VelmorScreen, CellsInTrackerNotation) {
  struct Case {
    // In the first case the low nibble of 0x01 and the byte 0xAC make period 0x1AC, 428, C-2. In
    // the second the high nibbles of 0x10 and 0x1C make sample 0x11, shown in decimal as 17.
    std::array<std::uint8_t, 4> bytes;
    // How much is shown: 0 the note, 1 the sample too, 2 the effect as well. The effect is dots
    // only when command and parameter are both 0, so D00 and 020 are written out.
    int detail;
    const char* text;
  };
  // Bytes as MOD stores them: sample high nibble and period high nibble, period low byte,
  // sample low nibble and command, parameter.
  const Case cases[] = {
      {{0x01, 0xAC, 0x1A, 0x0F}, 2, "C-2 01 A0F"},  // 428, sample 1, volume slide down
      {{0x10, 0x71, 0x1C, 0x40}, 2, "B-3 17 C40"},  // sample 17 has the high nibble
      {{0x00, 0x71, 0xC0, 0x20}, 2, "B-3 12 020"},  // arpeggio 0 20: an effect though command 0
      {{0x00, 0x00, 0x00, 0x00}, 2, "--- .. ..."},
      {{0x00, 0x00, 0x0D, 0x00}, 2, "--- .. D00"},
      {{0x01, 0xAC, 0x1A, 0x0F}, 1, "C-2 01"},
      {{0x01, 0xAC, 0x1A, 0x0F}, 0, "C-2"},
  };
  for (const Case& c : cases) EXPECT_EQ(CellText(c.bytes, c.detail), c.text);
}

TEST(VelmorScreen, APatternRowShowsAsMuchOfEachChannelAsFits) {
  VelmorProgress p = At(3, 12, 0);
  // Only the first and the last of the eight channels hold something, so the line shows both ends
  // of the row; the rest stay empty cells.
  p.channels = 8;
  p.cells[0] = {0x01, 0xAC, 0x1A, 0x0F};
  p.cells[7] = {0x00, 0x00, 0x0D, 0x00};
  const std::string all = "  3   4 12 |C-2 01 A0F|--- .. ...|--- .. ...|--- .. ...|--- .. ...|--- .. ...|--- .. ...|"
                          "--- .. D00|";
  EXPECT_EQ(PatternRowLine(p), all);
  EXPECT_EQ(PatternRowLine(p, 200), all);
  // The head takes 12 columns and a channel 11, 7 or 4 by detail. Eight channels need 100, 68 or
  // 44 columns, so 79 drops the effects and 50 the samples too. At 20 even the notes don't fit,
  // and whole channels are left out: 12 + 2 * 4 = 20.
  EXPECT_EQ(PatternRowLine(p, 79), "  3   4 12 |C-2 01|--- ..|--- ..|--- ..|--- ..|--- ..|--- ..|--- ..|");
  EXPECT_EQ(PatternRowLine(p, 50), "  3   4 12 |C-2|---|---|---|---|---|---|---|");
  EXPECT_EQ(PatternRowLine(p, 20), "  3   4 12 |C-2|---|");
  // With four channels the full detail needs 12 + 4 * 11 = 56 columns and fits 79 again; cell 7 is
  // no longer shown.
  p.channels = 4;
  EXPECT_EQ(PatternRowLine(p, 79), "  3   4 12 |C-2 01 A0F|--- .. ...|--- .. ...|--- .. ...|");
}

TEST(VelmorScreen, MetersAreDecibelsDownToMinusForty) {
  struct Case {
    std::uint8_t level;
    int eighths;
  };
  // 10 cells, 80 eighths for 40 dB: two eighths a decibel.
  const Case cases[] = {{255, 80}, {128, 68}, {26, 40}, {3, 3}, {1, 1}, {0, 0}};
  // 128 of 255 is 6 dB down, which takes 12 eighths from 80 and leaves 68; 26 is about 20 dB down,
  // half the bar. Level 1 lies below the 40 dB floor and still shows one eighth, so that only
  // silence is empty.
  for (const Case& c : cases) EXPECT_EQ(MeterEighths(c.level, 10), c.eighths) << int{c.level};

  VelmorProgress p = At(1, 1, 0);
  // Channel 4 at 128 has 68 eighths: eight full cells and a half one. The blocks take several
  // bytes each in UTF-8, so a width here counts characters, not bytes.
  p.levels = {255, 0, 26, 128};
  // 4 channels in 60 columns: each "N ▕", its bar, "▏" and a blank between, bars of 10 cells.
  EXPECT_EQ(MeterLine(p, 60), "1 ▕██████████▏ 2 ▕          ▏ 3 ▕█████     ▏ 4 ▕████████▌ ▏");
  // Too narrow for a cell each: what fits, cut between characters.
  EXPECT_EQ(MeterLine(p, 12), "1 ▕█▏ 2 ▕ ▏ ");
  // With no wish given, 64 columns are the least for meters; a wish either way goes before the
  // width.
  EXPECT_TRUE(ShowsMeters(std::nullopt, 64));
  EXPECT_FALSE(ShowsMeters(std::nullopt, 63));
  EXPECT_TRUE(ShowsMeters(true, 20));
  EXPECT_FALSE(ShowsMeters(false, 200));
}

TEST(VelmorScreen, InfoNamesTheModuleAndItsSamples) {
  VelmorInfo info;
  info.title = "deep \x84 blue";  // code page 437: ä
  info.signature = "M.K.";
  info.instruments = 31;
  info.channels = 4;
  info.positions = 1;
  info.patterns = 1;
  info.lengthTenths = 77;
  info.rows = 64;
  info.rate = 22222;
  // Sample 2 has neither name nor bytes and is left out, while 3 keeps its line for the text in
  // its name. A repeat length of 2 is how MOD files mark a sample without a loop, so 4 shows none,
  // and 1 shows "loop 0+2000".
  info.samples = {{1, "bass", 2000, 64, 0, 2000}, {2, "", 0, 0, 0, 2}, {3, "greetings to all", 0, 0, 0, 2},
                  {4, "", 512, 40, 0, 2}};
  EXPECT_EQ(InfoText("songs/deep.mod", info),
            "songs/deep.mod\n"
            "  title      deep ä blue\n"
            "  format     M.K. (31 sample slots)\n"
            "  channels   4\n"
            "  positions  1 (1 pattern)\n"
            "  length     0:07.7 (64 rows at 22222 Hz, once through)\n"
            "  samples\n"
            "     1  bass                      2000 bytes  vol 64  loop 0+2000\n"
            "     3  greetings to all\n"
            "     4                             512 bytes  vol 40\n");
  // With these empty each line still stands, with words in place of the missing value, so the
  // block keeps its shape.
  info.signature.clear();
  info.title.clear();
  info.samples.clear();
  const std::string bare = InfoText("x", info);
  EXPECT_NE(bare.find("  title      (untitled)\n"), std::string::npos);
  EXPECT_NE(bare.find("  format     no signature (31 sample slots)\n"), std::string::npos);
  EXPECT_NE(bare.find("  samples\n    (none)\n"), std::string::npos);
}

TEST(VelmorScreen, InfoForThePageIsJson) {
  VelmorInfo info;
  info.title = "say \"hi\" \\ \x84";
  info.signature = "8CHN";
  info.instruments = 31;
  info.channels = 8;
  info.positions = 3;
  info.patterns = 2;
  info.lengthTenths = 1234;
  info.rows = 150;
  info.rate = 22222;
  // Byte 0x01 turns into the code page's ☺ and so needs no JSON escape. Unlike the text block, the
  // JSON lists the empty sample 2 as well, and times and loops stay plain numbers.
  info.samples = {{1, "a\x01", 10, 64, 2, 8}, {2, "", 0, 0, 0, 2}};
  EXPECT_EQ(InfoJson(info),
            "{\"title\":\"say \\\"hi\\\" \\\\ ä\",\"signature\":\"8CHN\",\"instruments\":31,\"channels\":8,"
            "\"positions\":3,\"patterns\":2,\"lengthTenths\":1234,\"rows\":150,\"rate\":22222,\"samples\":["
            "{\"number\":1,\"name\":\"a☺\",\"bytes\":10,\"volume\":64,\"repeatStart\":2,\"repeatLength\":8},"
            "{\"number\":2,\"name\":\"\",\"bytes\":0,\"volume\":0,\"repeatStart\":0,\"repeatLength\":2}]}");
}

}  // namespace
