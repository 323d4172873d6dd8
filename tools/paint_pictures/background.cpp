// The background: a dark blue marble (turbulent noise through a sine) with the intro's name in
// bevelled gold letters across the middle, casting a shadow, and the two glass bars that the
// scroller's cylinders turn in front of. The pixels use entries 0..85 only:
//   0        black (the dark column left of each bar)
//   1..18    the marble, darkest first
//   19..58   the bars, pure blue (0,0,63) to light cyan (12,63,63)
//   59..85   the letters' gold, darkest first
#include <cmath>

#include "lettering.hpp"
#include "noise.hpp"
#include "picture.hpp"

namespace paint {

namespace {

constexpr int kMarbleFirst = 1, kMarbleLast = 18;
constexpr int kBarFirst = 19, kBarLast = 58;
constexpr int kGoldFirst = 59, kGoldLast = 85;
constexpr std::uint32_t kSeed = 0x4D31524B;

struct Bar {
  int blackColumn, first, last;
};
constexpr Bar kBars[] = {{8, 9, 51}, {268, 269, 311}};
constexpr int kBarTop = 1, kBarBottom = 198;

// Brightness 0..1 of the marble at a pixel.
double Marble(const GradientNoise& noise, double x, double y) {
  // Mode 13h pixels are 1.2 times as tall as wide; the noise is laid out in square units.
  const double u = x / 90, v = y * 1.2 / 90;
  const double turbulence = noise.Turbulence(u * 1.2, v * 1.2, 6);
  const double wave = std::sin((u * 1.1 + v * 0.7) * 3.0 + turbulence * 7.5);
  const double band = std::pow(0.5 + 0.5 * wave, 1.5);
  const double vein = std::pow(1 - std::fabs(wave), 9);
  // Finer veins crossing the bands at another angle.
  const double fine = std::sin((v * 1.3 - u * 0.6) * 5.0 + noise.Turbulence(u * 2.1 + 9, v * 2.1 + 3, 5) * 9);
  const double thread = std::pow(1 - std::fabs(fine), 16);
  const double cloud = 0.5 + 0.5 * noise.Fbm(u * 0.9 + 40, v * 0.9 + 40, 5);
  const double dx = (x - 160) / 160, dy = (y - 100) / 100;
  const double vignette = 1 - 0.30 * dx * dx - 0.40 * dy * dy;
  return std::clamp((0.06 + 0.34 * band + 0.22 * cloud + 0.38 * vein + 0.22 * thread) * vignette, 0.0, 1.0);
}

// Ordered dither of a 0..1 brightness over the marble's entries.
std::uint8_t MarbleIndex(double b, int x, int y) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const double level = b * (kMarbleLast - kMarbleFirst) + (kBayer[y & 3][x & 3] + 0.5) / 16 - 0.5;
  const int i = std::clamp(static_cast<int>(std::lround(level)), 0, kMarbleLast - kMarbleFirst);
  return static_cast<std::uint8_t>(kMarbleFirst + i);
}

const Vec3 kLight = Normalised({-0.55, -0.7, 0.6});
const Vec3 kHalfway = Normalised({kLight.x, kLight.y, kLight.z + 1});

struct Lettering {
  Word word;
  double top, bottom;
};

Lettering MakeLettering() {
  WordLayout layout;
  layout.height = 40;
  layout.halfWidth = 4.5;
  layout.gap = 3;
  layout.slant = 0.16;
  const double total = layout.height + 2 * layout.halfWidth;
  layout.baseline = 100 + layout.height / 2;
  // Fit the word and its slant between the bars, leaving room for the rim and the shadow.
  const double wanted = 196;
  // The width grows linearly with the condensing factor: strokes and gaps stay, glyphs scale.
  layout.condense = 0;
  const double fixed = Word("MIRKALON", layout).Width();
  layout.condense = 1;
  const double scaled = Word("MIRKALON", layout).Width() - fixed;
  layout.condense = (wanted - layout.slant * total - fixed) / scaled;
  const Word probe("MIRKALON", layout);
  layout.left = 160 - (probe.Width() + layout.slant * total) / 2;
  return Lettering{Word("MIRKALON", layout), layout.baseline - layout.height - layout.halfWidth,
                   layout.baseline + layout.halfWidth};
}

// Brightness 0..1 of the gold at a point inside the letters, `depth` pixels from the edge.
double Gold(const Lettering& l, Vec2 p, double depth) {
  const Vec3 n = BevelNormal(l.word.Outward(p), depth, 3.2);
  const double v = (p.y - l.top) / (l.bottom - l.top);
  // Polished: a bright sky above a sharp horizon just below the middle, dark ground under it.
  const double base = v < 0.53 ? 1.0 - 0.40 * v / 0.53 : 0.30 + 0.55 * (v - 0.53) / 0.47;
  const double diffuse = std::max(0.0, Dot(n, kLight)) / kLight.z;
  const double specular = std::pow(std::max(0.0, Dot(n, kHalfway)), 50);
  return std::clamp(base * (0.25 + 0.75 * diffuse) + 0.6 * specular, 0.0, 1.0);
}

}  // namespace

IndexedPicture PaintBackground() {
  IndexedPicture picture;
  FillRamp(picture, kMarbleFirst, kMarbleLast,
           {{0.00, 0, 1, 6}, {0.35, 2, 5, 17}, {0.70, 5, 12, 29}, {1.00, 13, 25, 41}});
  FillRamp(picture, kBarFirst, kBarLast, {{0, 0, 0, 63}, {1, 12, 63, 63}});
  FillRamp(picture, kGoldFirst, kGoldLast,
           {{0.00, 5, 2, 0},
            {0.30, 30, 12, 1},
            {0.55, 52, 30, 3},
            {0.75, 62, 46, 10},
            {0.90, 63, 57, 28},
            {1.00, 63, 63, 50}});
  for (int i = 235; i < 256; ++i) picture.palette[i] = Rgb{63, 63, 63};

  const GradientNoise noise(kSeed);
  const Lettering lettering = MakeLettering();
  constexpr int kSub = 4;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int covered = 0;
      double gold = 0, shade = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          const Vec2 p{x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub};
          const double d = lettering.word.Distance(p);
          if (d < 0) {
            ++covered;
            gold += Gold(lettering, p, -d);
          } else {
            // A dark rim hugs the letters; their shadow falls down and to the right.
            const double rim = Smoothstep(0.8, 1.8, d);
            const double shadow = Smoothstep(-1.0, 3.0, lettering.word.Distance({p.x - 3.5, p.y - 3.5}));
            shade += rim * (0.45 + 0.55 * shadow);
          }
        }
      if (covered * 2 >= kSub * kSub) {
        // Edge pixels darken towards the rim instead of blending into the marble.
        const double b = gold / covered * (0.45 + 0.55 * covered / (kSub * kSub));
        picture.at(x, y) = static_cast<std::uint8_t>(kGoldFirst + std::lround(b * (kGoldLast - kGoldFirst)));
      } else {
        const double b = Marble(noise, x + 0.5, y + 0.5) * shade / (kSub * kSub - covered);
        picture.at(x, y) = MarbleIndex(b, x, y);
      }
    }

  for (const Bar& bar : kBars) {
    const int middle = (bar.first + bar.last) / 2;
    const int half = bar.last - middle;
    for (int y = kBarTop; y <= kBarBottom; ++y) {
      picture.at(bar.blackColumn, y) = 0;
      for (int x = bar.first; x <= bar.last; ++x) {
        // Glass: pure blue through the middle, turning cyan quickly towards the rims.
        const double t = std::pow(double(std::abs(x - middle)) / half, 2);
        picture.at(x, y) = static_cast<std::uint8_t>(kBarFirst + std::lround(t * (kBarLast - kBarFirst)));
      }
      // The bar's shadow on the marble to its right.
      for (int k = 1; k <= 4; ++k) {
        std::uint8_t& px = picture.at(bar.last + k, y);
        if (px >= kMarbleFirst && px <= kMarbleLast)
          px = static_cast<std::uint8_t>(std::max(kMarbleFirst, px - (5 - k) * 2));
      }
    }
  }
  return picture;
}

}  // namespace paint
