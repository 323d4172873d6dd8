// The title: the makers' emblem, a thick oval ring crossed by a horizontal bar with pointed
// ends, cast in one metal that runs from deep red in the shadows to pale yellow in the
// highlights, lit from the top left, alone on black. The whole picture is one brightness ramp
// (entries 1..181 over a black entry 0), so anti-aliasing is just an average of brightness.
#include <cmath>

#include "picture.hpp"

namespace paint {

namespace {

constexpr int kRampLast = 181;
constexpr int kBoxLeft = 73, kBoxRight = 244, kBoxTop = 53, kBoxBottom = 144;
const Vec2 kCentre{(kBoxLeft + kBoxRight + 1) / 2.0, (kBoxTop + kBoxBottom + 1) / 2.0};

// Approximate signed distance to an ellipse with semi-axes a, b about the centre.
double EllipseDistance(Vec2 q, double a, double b) {
  const double k0 = Length({q.x / a, q.y / b});
  const double k1 = Length({q.x / (a * a), q.y / (b * b)});
  return k1 > 1e-12 ? k0 * (k0 - 1) / k1 : -std::min(a, b);
}

double RingDistance(Vec2 p) {
  const Vec2 q = p - kCentre;
  return std::max(EllipseDistance(q, 57, 43), -EllipseDistance(q, 38, 27));
}

// A flat bar with pointed ends: a box cut by a chevron at each end.
double BarDistance(Vec2 p) {
  constexpr double kHalfLength = 81, kHalfHeight = 9.5, kTaper = 18;
  const Vec2 q{std::fabs(p.x - kCentre.x), std::fabs(p.y - kCentre.y)};
  const double box = std::max(q.x - kHalfLength, q.y - kHalfHeight);
  const double n = std::hypot(kHalfHeight, kTaper);
  const double cut = (q.x * kHalfHeight + q.y * kTaper - kHalfLength * kHalfHeight) / n;
  return std::max(box, cut);
}

template <class F>
Vec2 OutwardOf(F distance, Vec2 p) {
  constexpr double h = 0.25;
  Vec2 g{distance({p.x + h, p.y}) - distance({p.x - h, p.y}), distance({p.x, p.y + h}) - distance({p.x, p.y - h})};
  const double n = Length(g);
  return n > 1e-9 ? g * (1 / n) : Vec2{0, 0};
}

const Vec3 kLight = Normalised({-0.55, -0.7, 0.6});
const Vec3 kHalfway = Normalised({kLight.x, kLight.y, kLight.z + 1});

// Brightness 0..1 of the metal with normal n at height y: a warm top fading to a dark foot,
// diffuse light relative to a flat face, and a tight highlight.
double Metal(Vec3 n, double base) {
  const double diffuse = std::max(0.0, Dot(n, kLight)) / kLight.z;
  const double specular = std::pow(std::max(0.0, Dot(n, kHalfway)), 60);
  return base * (0.18 + 0.82 * diffuse) + 0.55 * specular;
}

double BodyBrightness(Vec2 p);

// A four-pointed glint where the light catches the ring's shoulder.
double Sparkle(Vec2 p) {
  const Vec2 q = p - Vec2{kCentre.x - 33, kCentre.y - 35.5};
  const double r = Length(q);
  const double rays = std::exp(-std::fabs(q.x) * 1.8) + std::exp(-std::fabs(q.y) * 1.8);
  return 1.4 * rays * std::pow(std::max(0.0, 1 - r / 19), 2) + 0.8 * std::exp(-r * r / 5);
}

double Brightness(Vec2 p) { return BodyBrightness(p) + Sparkle(p); }

double BodyBrightness(Vec2 p) {
  const double bar = BarDistance(p);
  if (bar < 0) {
    const Vec3 n = BevelNormal(OutwardOf(BarDistance, p), -bar, 3.0);
    // Polished like chrome: bright sky above a sharp horizon, dark ground rising below it.
    const double v = (p.y - (kCentre.y - 9.5)) / 19;
    const double base = v < 0.5 ? 1.02 - 0.35 * v / 0.5 : 0.42 + 0.38 * (v - 0.5) / 0.5;
    return Metal(n, base);
  }
  const double ring = RingDistance(p);
  if (ring < 0) {
    if (bar < 1.3) return 0;  // the cut between the bar and the ring behind it
    const Vec3 n = BevelNormal(OutwardOf(RingDistance, p), -ring, 8.0);
    // Warm at the crown, deep red at the foot.
    double b = Metal(n, 1.05 - 0.65 * (p.y - (kCentre.y - 43)) / 86);
    const double shadow = BarDistance({p.x - 3, p.y - 4});
    b *= 0.45 + 0.55 * Smoothstep(-1, 2, shadow);
    return b;
  }
  // A faint ember glow hugging the metal.
  const double d = std::min(bar, ring);
  return 0.07 * std::pow(std::max(0.0, 1 - d / 4.5), 2);
}

}  // namespace

IndexedPicture PaintTitle() {
  IndexedPicture picture;
  FillRamp(picture, 1, kRampLast,
           {{0.00, 1, 0, 0},
            {0.25, 26, 0, 0},
            {0.48, 50, 4, 0},
            {0.62, 62, 18, 0},
            {0.76, 63, 38, 0},
            {0.88, 63, 55, 8},
            {1.00, 63, 63, 48}});
  for (int i = 235; i < 256; ++i) picture.palette[i] = Rgb{63, 63, 63};

  constexpr int kSub = 4;
  for (int y = kBoxTop; y <= kBoxBottom; ++y)
    for (int x = kBoxLeft; x <= kBoxRight; ++x) {
      double sum = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) sum += Brightness({x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub});
      const double b = std::clamp(sum / (kSub * kSub), 0.0, 1.0);
      picture.at(x, y) = static_cast<std::uint8_t>(std::lround(b * kRampLast));
    }
  return picture;
}

}  // namespace paint
