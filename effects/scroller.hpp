// The cylinder text scroller: letters from the video BIOS's 8 x 8 character table run down a
// turning cylinder at the right edge, leftwards along the bottom and up a second cylinder at the
// left edge. On a cylinder a letter is placed by its angle, squeezed by the angle's cosine and
// hidden behind the background's bar while on the far side.
#pragma once
#include <array>
#include <cstdint>

#include "effects/scroll_lines.hpp"
#include "platform/memory.hpp"

constexpr int ScrollTextLength = ScrollLineCount * ScrollLineLength;  // 852
constexpr std::uint8_t ScrollerFirstColour = 235;                     // glyph pixels use 235..249
constexpr int CylinderRadius = 28;

// Character c's 8 rows start at FontTable + 8c, top row first, bit 7 the leftmost pixel.
extern pc::FarPtr FontTable;
// The text, indices 1 to 852 (entry 0 unused): character j of line i + 1 at 71i + j.
extern std::array<std::uint8_t, ScrollTextLength + 1> ScrollText;

// Scroll state, zero at program start and never reset by the show.
extern std::int16_t ScrollPhase;  // 0..19
extern std::int16_t ScrollShift;  // the bottom line's offset within one character cell
extern std::uint16_t TextPos;     // added to every index into ScrollText

// Takes the current 8 x 8 graphics character table from the video BIOS (INT 10h, AX = 1130h,
// BH = 1). Called in text mode, before the show.
void ReadFontPointer();
// Fills ScrollText from ScrollLines, then builds the sine and cosine tables.
void PrepareScrollText();
// Draws character c centred on column x and row y, turned by `angle` degrees (0..359) on a
// cylinder of radius 28 about column x. Rows outside the picture are cut; columns are not.
void DrawGlyph(std::uint8_t c, std::int16_t y, std::int16_t angle, pc::FarPtr dest, std::int16_t x);
// Advances the scroll state by one frame and draws the whole scroller into `dest`.
void DrawScroller(pc::FarPtr dest);
