// The code page 437 fonts: blanks, blocks, box lines, accented letters, letter shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fonts/cp437_fonts.hpp"

namespace {

struct Font {
  const char* name;
  const std::uint8_t* data;
  int height;
  std::vector<std::uint8_t> glyph(int code) const { return {data + code * height, data + (code + 1) * height}; }
};

void PrintTo(const Font& f, std::ostream* os) { *os << f.name; }

const Font kFonts[] = {{"Font8x8", pc::fonts::Font8x8, 8}, {"Font8x16", pc::fonts::Font8x16, 16}};

bool Lit(std::uint8_t row, int x) { return (row & (0x80 >> x)) != 0; }

int Count(const std::vector<std::uint8_t>& g) {
  int n = 0;
  for (auto row : g)
    for (int x = 0; x < 8; ++x) n += Lit(row, x);
  return n;
}

// Runs of lit pixels along a line of cells.
int Runs(const std::vector<bool>& line) {
  int runs = 0;
  for (std::size_t i = 0; i < line.size(); ++i) runs += line[i] && (i == 0 || !line[i - 1]);
  return runs;
}
std::vector<bool> Row(const std::vector<std::uint8_t>& g, int y) {
  std::vector<bool> line;
  for (int x = 0; x < 8; ++x) line.push_back(Lit(g[y], x));
  return line;
}
std::vector<bool> Column(const std::vector<std::uint8_t>& g, int x) {
  std::vector<bool> line;
  for (auto row : g) line.push_back(Lit(row, x));
  return line;
}

int FirstLitRow(const std::vector<std::uint8_t>& g) {
  for (std::size_t y = 0; y < g.size(); ++y)
    if (g[y]) return static_cast<int>(y);
  return -1;
}
int LastLitRow(const std::vector<std::uint8_t>& g) {
  for (int y = static_cast<int>(g.size()) - 1; y >= 0; --y)
    if (g[y]) return y;
  return -1;
}
int Leftmost(std::uint8_t row) {
  for (int x = 0; x < 8; ++x)
    if (Lit(row, x)) return x;
  return -1;
}
int Rightmost(std::uint8_t row) {
  for (int x = 7; x >= 0; --x)
    if (Lit(row, x)) return x;
  return -1;
}

std::string Picture(const std::vector<std::uint8_t>& g) {
  std::string s = "\n";
  for (auto row : g) {
    for (int x = 0; x < 8; ++x) s += Lit(row, x) ? '#' : '.';
    s += '\n';
  }
  return s;
}

class FontTest : public ::testing::TestWithParam<Font> {};

TEST_P(FontTest, OnlyNulSpaceAndNbspAreBlank) {
  const Font& f = GetParam();
  for (int c = 0; c < 256; ++c) {
    const bool blank = c == 0 || c == 32 || c == 255;
    EXPECT_EQ(Count(f.glyph(c)) == 0, blank) << "code " << c << Picture(f.glyph(c));
  }
}

TEST_P(FontTest, BlocksAndShades) {
  const Font& f = GetParam();
  const int h = f.height;
  struct Case {
    int code;
    bool (*inside)(int x, int y, int h);
  };
  const Case blocks[] = {
      {219, [](int, int, int) { return true; }},          {220, [](int, int y, int h) { return y >= h / 2; }},
      {221, [](int x, int, int) { return x < 4; }},       {222, [](int x, int, int) { return x >= 4; }},
      {223, [](int, int y, int h) { return y < h / 2; }},
  };
  for (const Case& b : blocks) {
    const auto g = f.glyph(b.code);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(Lit(g[y], x), b.inside(x, y, h)) << "code " << b.code << Picture(g);
  }
  // Light, medium and dark shade get darker in that order; the medium one is about half lit.
  const int area = 8 * h;
  const int light = Count(f.glyph(176)), medium = Count(f.glyph(177)), dark = Count(f.glyph(178));
  EXPECT_LT(light, medium);
  EXPECT_LT(medium, dark);
  EXPECT_LT(dark, area);
  EXPECT_NEAR(medium, area / 2, area / 8);
}

// Each line-drawing character reaches the cell's edges where its lines leave the cell: none,
// one line (a single run of lit pixels along that edge) or two (a double line).
TEST_P(FontTest, BoxLinesLeaveTheCellWhereTheyShould) {
  const Font& f = GetParam();
  struct Case {
    int code;
    int up, down, left, right;
  };
  const Case cases[] = {
      {179, 1, 1, 0, 0}, {180, 1, 1, 1, 0}, {181, 1, 1, 2, 0}, {182, 2, 2, 1, 0}, {183, 0, 2, 1, 0}, {184, 0, 1, 2, 0},
      {185, 2, 2, 2, 0}, {186, 2, 2, 0, 0}, {187, 0, 2, 2, 0}, {188, 2, 0, 2, 0}, {189, 2, 0, 1, 0}, {190, 1, 0, 2, 0},
      {191, 0, 1, 1, 0}, {192, 1, 0, 0, 1}, {193, 1, 0, 1, 1}, {194, 0, 1, 1, 1}, {195, 1, 1, 0, 1}, {196, 0, 0, 1, 1},
      {197, 1, 1, 1, 1}, {198, 1, 1, 0, 2}, {199, 2, 2, 0, 1}, {200, 2, 0, 0, 2}, {201, 0, 2, 0, 2}, {202, 2, 0, 2, 2},
      {203, 0, 2, 2, 2}, {204, 2, 2, 0, 2}, {205, 0, 0, 2, 2}, {206, 2, 2, 2, 2}, {207, 1, 0, 2, 2}, {208, 2, 0, 1, 1},
      {209, 0, 1, 2, 2}, {210, 0, 2, 1, 1}, {211, 2, 0, 0, 1}, {212, 1, 0, 0, 2}, {213, 0, 1, 0, 2}, {214, 0, 2, 0, 1},
      {215, 2, 2, 1, 1}, {216, 1, 1, 2, 2}, {217, 1, 0, 1, 0}, {218, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    const auto g = f.glyph(c.code);
    EXPECT_EQ(Runs(Row(g, 0)), c.up) << "code " << c.code << Picture(g);
    EXPECT_EQ(Runs(Row(g, f.height - 1)), c.down) << "code " << c.code << Picture(g);
    EXPECT_EQ(Runs(Column(g, 0)), c.left) << "code " << c.code << Picture(g);
    EXPECT_EQ(Runs(Column(g, 7)), c.right) << "code " << c.code << Picture(g);
  }
}

// The letters the scroll text uses beyond ASCII: the plain letter's lower body, and a mark of
// the right kind above it.
TEST_P(FontTest, AccentedLettersAreTheLetterWithTheirMark) {
  const Font& f = GetParam();
  enum class Mark { acute, tilde };
  struct Case {
    int code;
    char base;
    Mark mark;
  };
  const Case cases[] = {
      {130, 'e', Mark::acute}, {160, 'a', Mark::acute}, {163, 'u', Mark::acute}, {164, 'n', Mark::tilde}};
  for (const Case& c : cases) {
    const auto base = f.glyph(c.base), accented = f.glyph(c.code);
    const std::string pictures = "code " + std::to_string(c.code) + Picture(accented) + "letter" + Picture(base);
    const int top = FirstLitRow(base), bottom = LastLitRow(base);
    for (int y = (top + bottom + 1) / 2; y < f.height; ++y) EXPECT_EQ(accented[y], base[y]) << "row " << y << pictures;

    std::vector<int> markRows;
    for (int y = 0; y < top; ++y)
      if (accented[y]) markRows.push_back(y);
    ASSERT_FALSE(markRows.empty()) << "no mark above the letter: " << pictures;
    const std::uint8_t high = accented[markRows.front()], low = accented[markRows.back()];
    int left = 8, right = -1;
    for (int y : markRows)
      left = std::min(left, Leftmost(accented[y])), right = std::max(right, Rightmost(accented[y]));
    if (c.mark == Mark::acute) {
      // A short stroke rising to the right.
      EXPECT_GE(markRows.size(), 2u) << pictures;
      EXPECT_LE(right - left + 1, 4) << pictures;
      EXPECT_GT(Leftmost(high) + Rightmost(high), Leftmost(low) + Rightmost(low)) << pictures;
    } else {
      // A wave across the letter: two rows, each broken, the upper one shifted right.
      EXPECT_GE(markRows.size(), 2u) << pictures;
      EXPECT_GE(right - left + 1, 5) << pictures;
      for (int y : markRows) EXPECT_GE(Runs(Row(accented, y)), 2) << "row " << y << pictures;
      EXPECT_GT(Leftmost(high), Leftmost(low)) << pictures;
      EXPECT_GT(Rightmost(high), Rightmost(low)) << pictures;
    }
  }
}

// Measured against the x-height of "x": capitals, digits and the tall lower-case letters rise
// above it, and exactly g, j, p, q and y hang below it. Both fonts must agree on this.
TEST_P(FontTest, LettersRiseAndDescendAsTheyShould) {
  const Font& f = GetParam();
  const int xTop = FirstLitRow(f.glyph('x')), xBottom = LastLitRow(f.glyph('x'));
  const std::string tall = "bdfhijklt", hanging = "gjpqy";
  for (char c = 'a'; c <= 'z'; ++c) {
    const auto g = f.glyph(c);
    EXPECT_EQ(FirstLitRow(g) < xTop, tall.find(c) != std::string::npos) << c << Picture(g);
    EXPECT_EQ(LastLitRow(g) > xBottom, hanging.find(c) != std::string::npos) << c << Picture(g);
  }
  for (const char* s : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789"})
    for (; *s; ++s) EXPECT_LT(FirstLitRow(f.glyph(*s)), xTop) << *s << Picture(f.glyph(*s));
}

INSTANTIATE_TEST_SUITE_P(Cp437, FontTest, ::testing::ValuesIn(kFonts),
                         [](const ::testing::TestParamInfo<Font>& info) { return std::string(info.param.name); });

}  // namespace
