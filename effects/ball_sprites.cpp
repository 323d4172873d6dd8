/*
 * Turns character drawings of the balls into palette bytes during compilation, so nothing is
 * painted at run time. Each drawing passes through Paint into a pixel array, and BallSprites pairs
 * a pointer to that array with its width and height. The arrays have static storage, so the
 * pointers stay valid for the whole run.
 */
#include "effects/ball_sprites.hpp"

#include <cstddef>

namespace {

// Turns a picture drawn with '.' (transparent), 'r' (rim), 'b' (body) and 'h' (highlight) into
// sprite bytes at compile time; any other character, or a short row, fails the build.
template <std::size_t Height, std::size_t Stride>
consteval std::array<std::uint8_t, Height*(Stride - 1)> Paint(const char (&rows)[Height][Stride]) {
  // Stride counts each string's terminating zero, so the 13 rows of 17 characters in kBall1 give
  // 13 * 16 = 208 pixels.
  std::array<std::uint8_t, Height*(Stride - 1)> pixels{};
  std::size_t at = 0;
  for (const auto& row : rows) {
    if (row[Stride - 1] != '\0') throw "sprite row too long";
    for (std::size_t x = 0; x + 1 < Stride; ++x) {
      switch (row[x]) {
        case '.': pixels[at++] = 0; break;
        case 'r': pixels[at++] = BallRimColour; break;
        case 'b': pixels[at++] = BallBodyColour; break;
        case 'h': pixels[at++] = BallHighlightColour; break;
        // A short row is padded with zero characters, which end up here; reaching a throw in a
        // consteval call stops the build.
        default: throw "sprite row holds an unknown pixel or is too short";
      }
    }
  }
  return pixels;
}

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

}  // namespace

// Sizes are typed by hand and must match the drawings: 16 x 13 covers the 208 bytes of kPixels1,
// and a wrong width would skew the rows.
const std::array<BallSprite, BallSpriteCount> BallSprites{{
    {16, 13, kPixels1.data()},
    {14, 11, kPixels2.data()},
    {12, 9, kPixels3.data()},
    {8, 7, kPixels4.data()},
    {6, 5, kPixels5.data()},
    {3, 3, kPixels6.data()},
}};
