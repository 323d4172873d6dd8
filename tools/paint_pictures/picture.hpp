// What the painter produces: a 256-entry palette of 6-bit components and 320x200 palette
// indices, the layout the intro embeds. Plus the small geometry both paintings share.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace paint {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;  // 6-bit each
};

struct IndexedPicture {
  std::array<Rgb, 256> palette{};
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight, 0);
  std::uint8_t& at(int x, int y) { return pixels[y * kWidth + x]; }
};

// A colour stop of a ramp: at position t in [0, 1], components on a 0..63 scale.
struct Stop {
  double t, r, g, b;
};

// The ramp's colour at t, linear between stops, rounded to 6-bit components.
Rgb RampColour(const std::vector<Stop>& stops, double t);

// Fills entries first..last with the ramp, first at t = 0 and last at t = 1.
void FillRamp(IndexedPicture& picture, int first, int last, const std::vector<Stop>& stops);

struct Vec2 {
  double x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, double k) { return {a.x * k, a.y * k}; }
inline double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double Length(Vec2 a) { return std::sqrt(Dot(a, a)); }

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 Normalised(Vec3 v) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Distance from p to the segment a-b.
inline double SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 ab = b - a;
  const double len2 = Dot(ab, ab);
  const double t = len2 > 0 ? std::clamp(Dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
  return Length(p - (a + ab * t));
}

inline double Smoothstep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Surface normal of a bevelled plateau whose height depends on the depth inside a shape: the
// rim slopes over `bevel` pixels, then the face is flat. `outward` is the unit gradient of the
// shape's signed distance (pointing out of the shape), `depth` the distance inside it.
inline Vec3 BevelNormal(Vec2 outward, double depth, double bevel) {
  const double slope = depth < bevel ? 1.6 * (1 - depth / bevel) : 0.0;
  return Normalised({outward.x * slope, outward.y * slope, 1.0});
}

IndexedPicture PaintTitle();
IndexedPicture PaintBackground();

// Writes an 8-bit indexed PNG whose PLTE holds each 6-bit component v as (v << 2) | (v >> 4).
// Returns false with a message in `error` when the file cannot be written.
bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture, std::string& error);

}  // namespace paint
