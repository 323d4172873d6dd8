// Sines and cosines of the whole degrees 0 to 719, and the table index of an angle; the three
// turns that read the table are in effects/rotations.hpp. Coordinates: x to the right, y
// downwards, z away from the viewer.
#pragma once
#include <array>
#include <cstdint>

#include "effects/reals.hpp"

struct Point3 {
  std::int16_t x = 0, y = 0, z = 0;
  constexpr bool operator==(const Point3&) const = default;
};

constexpr int SinCosEntries = 720;  // two full turns in one-degree steps

struct SinCosRecord {
  std::array<Real, SinCosEntries> sine{};
  std::array<Real, SinCosEntries> cosine{};
  bool operator==(const SinCosRecord&) const = default;
};

// The magnitude of an angle in degrees, in radians.
Real DegToRad(Real degrees);
// Fills both arrays of SinCosTable; rebuilding writes the same values.
void BuildSinCosTable();

// Table index of an angle: a non-negative angle up to 719 indexes directly, one from -360 to -1
// is shifted up a full turn. Angles outside -360..719 (never produced by the show) are taken
// as the same direction within 0..359.
inline int AngleIndex(std::int16_t angle) {
  int t = angle + 360;
  if (t >= 360) t -= 360;
  if (t < 0 || t >= SinCosEntries) t = ((angle % 360) + 360) % 360;
  return t;
}
