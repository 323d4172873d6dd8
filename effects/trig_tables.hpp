// Sines and cosines of the whole degrees 0 to 719, and the three turns of a point about the
// x, y and z axes that read them. Coordinates: x to the right, y downwards, z away from the
// viewer; a positive angle turns y towards z (about x), z towards x (about y), x towards y
// (about z).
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
};
extern SinCosRecord SinCosTable;

// The magnitude of an angle in degrees, in radians.
Real DegToRad(Real degrees);
// Fills both arrays of SinCosTable; rebuilding writes the same values.
void BuildSinCosTable();

// Table index of an angle: a non-negative angle up to 719 indexes directly, one from -360 to -1
// is shifted up a full turn. Angles outside -360..719 (never produced by the show) are taken
// as the same direction within 0..359.
inline int AngleIndex(std::int16_t angle);

// Each turns (x, y, z) by a whole number of degrees into (xOut, yOut, zOut). Angle index 0 copies
// the point unchanged without arithmetic; any other index, 360 included, computes.
inline void RotateX(std::int16_t angle, Real x, Real y, Real z, Real& xOut, Real& yOut, Real& zOut);
inline void RotateY(std::int16_t angle, Real x, Real y, Real z, Real& xOut, Real& yOut, Real& zOut);
inline void RotateZ(std::int16_t angle, Real x, Real y, Real z, Real& xOut, Real& yOut, Real& zOut);

// The turns run 132 times a frame; they are defined here so that the scene can inline them.
inline int AngleIndex(std::int16_t angle) {
  int t = angle + 360;
  if (t >= 360) t -= 360;
  if (t < 0 || t >= SinCosEntries) t = ((angle % 360) + 360) % 360;
  return t;
}

inline void RotateX(std::int16_t angle, Real x, Real y, Real z, Real& xOut, Real& yOut, Real& zOut) {
  const int t = AngleIndex(angle);
  if (t == 0) {
    xOut = x, yOut = y, zOut = z;
    return;
  }
  const Real s = SinCosTable.sine[t], c = SinCosTable.cosine[t];
  xOut = x;
  yOut = y * c - z * s;
  zOut = y * s + z * c;
}

inline void RotateY(std::int16_t angle, Real x, Real y, Real z, Real& xOut, Real& yOut, Real& zOut) {
  const int t = AngleIndex(angle);
  if (t == 0) {
    xOut = x, yOut = y, zOut = z;
    return;
  }
  const Real s = SinCosTable.sine[t], c = SinCosTable.cosine[t];
  xOut = x * c + z * s;
  yOut = y;
  zOut = -(x * s) + z * c;
}

inline void RotateZ(std::int16_t angle, Real x, Real y, Real z, Real& xOut, Real& yOut, Real& zOut) {
  const int t = AngleIndex(angle);
  if (t == 0) {
    xOut = x, yOut = y, zOut = z;
    return;
  }
  const Real s = SinCosTable.sine[t], c = SinCosTable.cosine[t];
  xOut = x * c - y * s;
  yOut = x * s + y * c;
  zOut = z;
}
