// The mode 13h toolkit: the off-screen BackBuffer, whole-picture copies, direct DAC access, the
// wait for the vertical retrace, the two 64-step palette fades and the sprite drawer.
// A picture buffer is 64000 bytes, 320 columns by 200 rows, one palette index per byte.
#pragma once
#include <cstdint>

#include "platform/memory.hpp"
#include "video/video_state.hpp"  // BackBuffer

constexpr std::uint32_t PictureBytes = 64000;
constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;
constexpr pc::FarPtr VideoMemory = pc::kGraphicsMemory;

void AllocBackBuffer();
void FreeBackBuffer();
void CopyScreen(pc::FarPtr source, pc::FarPtr dest);
void SetDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void GetDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
void WaitRetrace();
void BlitSprite(pc::FarPtr dest, std::int16_t x, std::int16_t y, std::uint8_t width, std::uint8_t height,
                const std::uint8_t* sprite, std::uint8_t colourOffset);
// A sprite row whose non-zero pixels form one unbroken run: the column it starts at and its length.
struct SpriteRun {
  std::uint8_t first, length;
};
// BlitSprite with colour offset 0 for a sprite whose rows are each one run (runs[row]): the same
// pixels, each row written as one copy with no per-pixel test.
void BlitSpriteRuns(pc::FarPtr dest, std::int16_t x, std::int16_t y, std::uint8_t width, std::uint8_t height,
                    const std::uint8_t* sprite, const SpriteRun* runs);
void FadeIn(const std::uint8_t* targetPalette);  // 768 bytes of 6-bit red, green, blue
void FadeOut();
