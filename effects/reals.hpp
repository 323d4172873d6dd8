// Reals of the visual effects: IEEE double precision throughout, and the one conversion to
// integers that the scene and the scroller use, to the nearest integer with exact halves going
// to the even neighbour.
#pragma once
#include <cstdint>

using Real = double;

// Adding and removing 1.5 * 2^52 drops the fraction in the FPU's round-to-nearest-even mode,
// which nothing in the program changes; valid for |x| < 2^51, far beyond any screen value.
inline std::int32_t RoundToInteger(Real x) {
  constexpr Real kShift = 6755399441055744.0;
  return static_cast<std::int32_t>((x + kShift) - kShift);
}
