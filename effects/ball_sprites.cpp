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

// Each row's non-zero pixels as one run, for the drawer that copies a row at a time; a row with a
// gap in it fails the build.
template <std::size_t Height, std::size_t Stride>
consteval std::array<SpriteRun, Height> Runs(const char (&rows)[Height][Stride]) {
  std::array<SpriteRun, Height> runs{};
  for (std::size_t y = 0; y < Height; ++y) {
    std::size_t first = 0, last = 0;  // opaque columns first to last - 1
    for (std::size_t x = 0; x + 1 < Stride; ++x) {
      if (rows[y][x] == '.') continue;
      if (first == last) first = x;
      else if (last != x) throw "sprite row with a gap between its pixels";
      last = x + 1;
    }
    runs[y] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(last - first)};
  }
  return runs;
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

constexpr auto kRuns1 = Runs(kBall1);
constexpr auto kRuns2 = Runs(kBall2);
constexpr auto kRuns3 = Runs(kBall3);
constexpr auto kRuns4 = Runs(kBall4);
constexpr auto kRuns5 = Runs(kBall5);
constexpr auto kRuns6 = Runs(kBall6);

}  // namespace

const std::array<BallSprite, BallSpriteCount> BallSprites{{
    {16, 13, kPixels1.data(), kRuns1.data()},
    {14, 11, kPixels2.data(), kRuns2.data()},
    {12, 9, kPixels3.data(), kRuns3.data()},
    {8, 7, kPixels4.data(), kRuns4.data()},
    {6, 5, kPixels5.data(), kRuns5.data()},
    {3, 3, kPixels6.data(), kRuns6.data()},
}};
