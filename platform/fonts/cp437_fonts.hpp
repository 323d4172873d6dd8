// The emulated PC's character sets, both in code page 437 order: the 8x8 graphics font that the
// video BIOS hands out for INT 10h AX=1130h BH=1, and the 8x16 font of 80x25 text mode.
// One byte per scan line, top line first; bit 7 is the leftmost pixel.
#pragma once

#include <cstdint>

namespace pc::fonts {

extern const std::uint8_t Font8x8[256 * 8];
extern const std::uint8_t Font8x16[256 * 16];

}  // namespace pc::fonts
