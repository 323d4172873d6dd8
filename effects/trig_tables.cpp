/*
 * Fills the shared SinCosTable that AngleIndex indexes, one entry per degree; DegToRad drops
 * signs, so -90 gives pi/2.
 */
#include "effects/trig_tables.hpp"

#include <cmath>
#include <numbers>

#include "effects/effects_state.hpp"

Real DegToRad(Real degrees) { return std::fabs(degrees) * std::numbers::pi / 180.0; }

void BuildSinCosTable() {
  for (int i = 0; i < SinCosEntries; ++i) {
    const Real radians = DegToRad(i);
    SinCosTable.sine[i] = std::sin(radians);
    SinCosTable.cosine[i] = std::cos(radians);
  }
}
