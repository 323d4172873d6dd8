// Code page 437, the PC's character set, as Unicode: what the console's bytes look like on screen,
// so that text mirrored to the host reads the same (the program's Spanish texts use á, é, ú, ñ).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The glyph of a code page 437 byte; 0x00 is a blank, 0x01..0x1F and 0x7F are the PC's symbols.
char32_t Cp437ToUnicode(std::uint8_t byte);

// Console text as UTF-8: line breaks, carriage returns and backspaces stay control characters
// (the console treats them so), the bell is dropped, every other byte becomes its glyph.
std::string ConsoleTextToUtf8(std::string_view cp437);

// One code point as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace host
