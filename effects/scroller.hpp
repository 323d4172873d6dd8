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
