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
// BlitSprite with colour offset 0 for a sprite at most 16 pixels wide, each of its rows given as
// 16 bytes, zero beyond its width: the same pixels, each row one 16-byte blend.
void BlitSpriteRows16(pc::FarPtr dest, std::int16_t x, std::int16_t y, std::uint8_t height,
                      const std::uint8_t (*rows)[16]);
void FadeIn(const std::uint8_t* targetPalette);  // 768 bytes of 6-bit red, green, blue
void FadeOut();
