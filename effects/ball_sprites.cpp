/*
 * Turns character drawings of the balls into sprite bytes while compiling, so nothing is painted
 * or allocated at run time. Each drawing passes through Paint into tightly packed pixels, and
 * Rows16 then spreads those into rows of 16 bytes. BallSprites ties both forms to a width and
 * height, and DrawBalls reads the 16-byte rows from it.
 */
#include "effects/ball_sprites.hpp"

#include <cstddef>

namespace {

// Turns a picture drawn with '.' (transparent), 'r' (rim), 'b' (body) and 'h' (highlight) into
// sprite bytes at compile time; any other character, or a short row, fails the build.
template <std::size_t Height, std::size_t Stride>
consteval std::array<std::uint8_t, Height*(Stride - 1)> Paint(const char (&rows)[Height][Stride]) {
  std::array<std::uint8_t, Height*(Stride - 1)> pixels{};
  std::size_t at = 0;
  for (const auto& row : rows) {
    if (row[Stride - 1] != '\0') throw "sprite row too long";
    // Stops before the literal's terminating zero: a Stride of 4 gives 3 pixels per row. A short
    // row or a missing one is filled with zeros, which reach the default case.
    for (std::size_t x = 0; x + 1 < Stride; ++x) {
      switch (row[x]) {
        case '.': pixels[at++] = 0; break;
        case 'r': pixels[at++] = BallRimColour; break;
        case 'b': pixels[at++] = BallBodyColour; break;
        case 'h': pixels[at++] = BallHighlightColour; break;
        default: throw "sprite row holds an unknown pixel or is too short";
      }
    }
  }
  return pixels;
}

// The sprite's rows 16 bytes apart, for the drawer that blends a row at a time.
template <std::size_t Height, std::size_t Width>
consteval std::array<std::uint8_t[16], Height> Rows16(const std::array<std::uint8_t, Height * Width>& pixels) {
  static_assert(Width <= 16);
  // The zero fill matters: bytes past Width stay 0, the transparent pixel, so a drawer taking all
  // 16 bytes leaves the picture there unchanged.
  std::array<std::uint8_t[16], Height> rows{};
  for (std::size_t y = 0; y < Height; ++y)
    for (std::size_t x = 0; x < Width; ++x) rows[y][x] = pixels[y * Width + x];
  return rows;
}

// The second dimension is the sprite width plus one for the string's terminator.
constexpr char kBall1[13][17] = {
    ".....rrrrrr.....", "...rrbbbbbbrr...", "..rbbbbbbbbbbr..", ".rbbbbbbbbbbbbr.", ".rbbhbbbbbbbbbr.",
    "rbbbbbbbbbbbbbbr", "rbbbbbbbbbbbbbbr", "rbbbbbbbbbbbbbbr", ".rbbbbbbbbbbbbr.", ".rbbbbbbbbbbbbr.",
    "..rbbbbbbbbbbr..", "...rrbbbbbbrr...", ".....rrrrrr.....",
};
constexpr char kBall2[11][15] = {
    "....rrrrrr....", "..rrbbbbbbrr..", ".rbbbbbbbbbbr.", ".rbhbbbbbbbbr.", "rbbbbbbbbbbbbr", "rbbbbbbbbbbbbr",
    "rbbbbbbbbbbbbr", ".rbbbbbbbbbbr.", ".rbbbbbbbbbbr.", "..rrbbbbbbrr..", "....rrrrrr....",
};
constexpr char kBall3[9][13] = {
    "....rrrr....", "..rrbbbbrr..", ".rbbbbbbbbr.", "rbbhbbbbbbbr", "rbbbbbbbbbbr",
    "rbbbbbbbbbbr", ".rbbbbbbbbr.", "..rrbbbbrr..", "....rrrr....",
};
constexpr char kBall4[7][9] = {
    "..rrrr..", "rrbbbbrr", "rbhbbbbr", "rbbbbbbr", "rbbbbbbr", "rrbbbbrr", "..rrrr..",
};
constexpr char kBall5[5][7] = {".rrrr.", "rrbbrr", "rbbbbr", "rrbbrr", ".rrrr."};
constexpr char kBall6[3][4] = {".r.", "rbr", ".r."};

constexpr auto kPixels1 = Paint(kBall1);
constexpr auto kPixels2 = Paint(kBall2);
constexpr auto kPixels3 = Paint(kBall3);
constexpr auto kPixels4 = Paint(kBall4);
constexpr auto kPixels5 = Paint(kBall5);
constexpr auto kPixels6 = Paint(kBall6);

// Height and width are spelled out because they cannot be deduced from the array's length. Only
// their product is checked, so swapping them would still compile.
constexpr auto kRows1 = Rows16<13, 16>(kPixels1);
constexpr auto kRows2 = Rows16<11, 14>(kPixels2);
constexpr auto kRows3 = Rows16<9, 12>(kPixels3);
constexpr auto kRows4 = Rows16<7, 8>(kPixels4);
constexpr auto kRows5 = Rows16<5, 6>(kPixels5);
constexpr auto kRows6 = Rows16<3, 3>(kPixels6);

}  // namespace

// The order is part of the size rule: BallSpriteFor yields a number from 1, and DrawBalls
// subtracts 1. With zoom 0, band 0 gives 3, the 12 x 9 sprite, and band 2 gives 1, the largest.
// The pointers stay valid because the arrays have static storage.
const std::array<BallSprite, BallSpriteCount> BallSprites{{
    {16, 13, kPixels1.data(), kRows1.data()},
    {14, 11, kPixels2.data(), kRows2.data()},
    {12, 9, kPixels3.data(), kRows3.data()},
    {8, 7, kPixels4.data(), kRows4.data()},
    {6, 5, kPixels5.data(), kRows5.data()},
    {3, 3, kPixels6.data(), kRows6.data()},
}};
