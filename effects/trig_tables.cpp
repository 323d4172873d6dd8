#include "effects/trig_tables.hpp"

#include <cmath>
#include <numbers>

SinCosRecord SinCosTable;

Real DegToRad(Real degrees) { return std::fabs(degrees) * std::numbers::pi / 180.0; }

void BuildSinCosTable() {
  for (int i = 0; i < SinCosEntries; ++i) {
    const Real radians = DegToRad(i);
    SinCosTable.sine[i] = std::sin(radians);
    SinCosTable.cosine[i] = std::cos(radians);
  }
}

int AngleIndex(std::int16_t angle) {
  int t = angle + 360;
  if (t >= 360) t -= 360;
  if (t < 0 || t >= SinCosEntries) t = ((angle % 360) + 360) % 360;
  return t;
}

void RotateX(std::int16_t angle, Real x, Real y, Real z, Real& xOut, Real& yOut, Real& zOut) {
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

void RotateY(std::int16_t angle, Real x, Real y, Real z, Real& xOut, Real& yOut, Real& zOut) {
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

void RotateZ(std::int16_t angle, Real x, Real y, Real z, Real& xOut, Real& yOut, Real& zOut) {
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
