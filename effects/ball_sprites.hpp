// The six pre-drawn shaded ball sprites, largest first. Pixel 0 is transparent, 252 the rim,
// 251 the body and 253 the highlight up and to the left of the centre (sprites 1 to 4).
#pragma once
#include <array>
#include <cstdint>


struct BallSprite {
  std::uint8_t width;
  std::uint8_t height;
  const std::uint8_t* pixels;  // width * height bytes, row by row from the top
  const std::uint8_t (*rows16)[16];  // the same rows 16 bytes each, zero past the width
};

constexpr int BallSpriteCount = 6;
constexpr std::uint8_t BallRimColour = 252;
constexpr std::uint8_t BallBodyColour = 251;
constexpr std::uint8_t BallHighlightColour = 253;

// Sprites 1 to 6 at indices 0 to 5: 16 x 13, 14 x 11, 12 x 9, 8 x 7, 6 x 5, 3 x 3.
extern const std::array<BallSprite, BallSpriteCount> BallSprites;
