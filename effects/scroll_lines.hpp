// The scroll text as the program carries it: 12 lines of exactly 71 code page 437 characters,
// built from assets/scroll_text.txt.
#pragma once
#include <cstdint>

constexpr int ScrollLineCount = 12;
constexpr int ScrollLineLength = 71;

// Each line's 71 characters, then a terminating 0 that is not part of the text.
extern const std::uint8_t ScrollLines[ScrollLineCount][ScrollLineLength + 1];
