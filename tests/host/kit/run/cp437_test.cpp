/*
 * Checks the step from code page 437 to UTF-8 at three depths: whole console strings, the byte
 * table alone, and the encoder that writes one code point, each against values written out by
 * hand.
 */
#include "host/kit/run/cp437.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, ConsoleTextBecomesUtf8) {
  struct Case {
    std::string cp437;
    std::string utf8;
  };
  const Case cases[] = {
      {"\x82\xA0\xA3\xA4", "éáúñ"},
      {"Fichero no encontrado: MIRKALON.DAT", "Fichero no encontrado: MIRKALON.DAT"},
      {"Adi\xA2s, se\xA4or\n", "Adiós, señor\n"},
      {"\xA5\xA8\xAD\x90", "Ñ¿¡É"},
      {"\xC9\xCD\xBB\xB3\xC8\xBC", "╔═╗│╚╝"},
      {"\xB0\xDB\xFE\xE1\xF8", "░█■ß°"},
      {"\x01\x03\x7F", "☺♥⌂"},
      {"a\r\nb\bc", "a\r\nb\bc"},  // the console's own control characters stay controls
      {"beep\a!", "beep!"},
      {std::string("x\0y", 3), "x y"},
      {"\xFF", "\xC2\xA0"},  // the non-breaking space
  };
  for (const auto& c : cases) EXPECT_EQ(host::ConsoleTextToUtf8(c.cp437), c.utf8) << c.utf8;
}

TEST(Cp437, TableIsOneToOneAboveTheControls) {
  std::set<char32_t> seen;
  // Byte 0 stays out of the count: in console text it comes out as a blank, as 0x20 does.
  for (int b = 1; b < 256; ++b) {
    const char32_t c = host::Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(c).second) << "byte " << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(c, static_cast<char32_t>(b));
    }
  }
}

TEST(Cp437, Utf8EncodesEveryLength) {
  struct Case {
    char32_t c;
    std::string utf8;
  };
  // One character for each length, from one byte to four: U+0041, U+00E9, U+2550 and U+1F600.
  const Case cases[] = {{U'A', "A"}, {U'é', "\xC3\xA9"}, {U'═', "\xE2\x95\x90"}, {U'\U0001F600', "\xF0\x9F\x98\x80"}};
  for (const auto& c : cases) {
    std::string out;
    host::AppendUtf8(out, c.c);
    EXPECT_EQ(out, c.utf8);
  }
}

}  // namespace
