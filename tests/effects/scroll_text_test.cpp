// The scroll text the program carries against its readable UTF-8 source in assets/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "effects/scroll_lines.hpp"
#include "tests/support/programs.hpp"

namespace {

// The code page 437 characters the scroller's text may use, by Unicode code point.
const std::map<char32_t, std::uint8_t> kAccented{{U'é', 130}, {U'á', 160}, {U'ú', 163}, {U'ñ', 164}};

// Digits, zero bytes and punctuation outside this list are refused. The four accent codes repeat
// the values in kAccented, so a new accent has to be added in both places.
bool Allowed(std::uint8_t c) {
  return c == ' ' || c == '(' || c == ')' || c == ',' || c == '.' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c == 130 || c == 160 || c == 163 || c == 164;
}

// Handles one- and two-byte sequences: é is C3 A9, giving (0x03 << 6) | 0x29 = 0xE9. Anything
// else, including a two-byte lead at the very end, yields 0xFFFD and moves on one byte, so the
// loop still ends.
std::vector<char32_t> DecodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) {
      out.push_back(((b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
      i += 2;
    } else {
      out.push_back(0xFFFD);  // nothing longer belongs in this text
      i += 1;
    }
  }
  return out;
}

TEST(ScrollText, TwelveLinesOfSeventyOneAllowedCharacters) {
  std::set<int> accentsUsed;
  for (int i = 0; i < ScrollLineCount; ++i) {
    for (int j = 0; j < ScrollLineLength; ++j) {
      const std::uint8_t c = ScrollLines[i][j];
      EXPECT_TRUE(Allowed(c)) << "line " << i + 1 << " column " << j + 1 << ": " << int{c};
      if (c >= 128) accentsUsed.insert(c);
    }
    // Each line has one more element after its text, which must hold zero.
    EXPECT_EQ(ScrollLines[i][ScrollLineLength], 0);
  }
  // Set equality also demands that each of the four accents occurs at least once.
  EXPECT_EQ(accentsUsed, (std::set<int>{130, 160, 163, 164}));
}

TEST(ScrollText, MatchesItsReadableSource) {
  const std::filesystem::path text = testing_pc::AssetsDir() / "scroll_text.txt";
  std::ifstream file(text, std::ios::binary);
  ASSERT_TRUE(file) << text;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    // Binary mode keeps a carriage return, which would otherwise count as an extra character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(ScrollLineCount));
  for (int i = 0; i < ScrollLineCount; ++i) {
    const std::vector<char32_t> text = DecodeUtf8(lines[i]);
    // Counts code points, not bytes, and stops before text[j] could run past the end.
    ASSERT_EQ(text.size(), static_cast<std::size_t>(ScrollLineLength)) << "line " << i + 1;
    for (int j = 0; j < ScrollLineLength; ++j) {
      const auto accent = kAccented.find(text[j]);
      // U+00E9 becomes 130 and ASCII stays itself; the -1 matches no character code, so it fails
      // the comparison.
      const int want = accent != kAccented.end() ? accent->second : text[j] < 128 ? static_cast<int>(text[j]) : -1;
      EXPECT_EQ(ScrollLines[i][j], want) << "line " << i + 1 << " column " << j + 1;
    }
  }
}

}  // namespace
