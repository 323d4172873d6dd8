// The three turns of a point about the x, y and z axes, read from SinCosTable. A positive angle
// turns y towards z (about x), z towards x (about y), x towards y (about z). They run 132 times
// a frame, so they are defined here, where the scene can inline them.
#pragma once
#include <cstdint>

#include "effects/effects_state.hpp"
#include "effects/reals.hpp"
#include "effects/trig_tables.hpp"

// Each turns (x, y, z) by a whole number of degrees into (xOut, yOut, zOut). Angle index 0 copies
// the point unchanged without arithmetic; any other index, 360 included, computes.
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
