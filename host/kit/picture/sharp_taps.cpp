/*
 * Finds, for each target pixel, the one or two source pixels it is made from, by placing its
 * centre on a line of source * k pixels.
 */
#include "host/kit/picture/sharp_taps.hpp"

#include <algorithm>
#include <cmath>

namespace host {

std::vector<SharpTap> SharpTaps(int source, int target) {
  std::vector<SharpTap> taps(static_cast<std::size_t>(target));
  const int k = std::max(1, (target + source - 1) / source);
  const int enlarged = source * k;
  for (int i = 0; i < target; ++i) {
    const double u = (i + 0.5) * enlarged / target - 0.5;
    const double lo = std::floor(u);
    SharpTap t;
    t.a = std::clamp(static_cast<int>(lo), 0, enlarged - 1) / k;
    t.b = std::clamp(static_cast<int>(lo) + 1, 0, enlarged - 1) / k;
    // From 2 to 3, k is 2 and target 1 has u = 1.5: a = 0, b = 1, w = 128.
    const long w = t.a == t.b ? 0 : std::lround((u - lo) * 256.0);
    if (w >= 256) t.a = t.b;
    if (w <= 0 || w >= 256) t.b = t.a;
    t.w = static_cast<std::uint16_t>(w > 0 && w < 256 ? w : 0);
    taps[static_cast<std::size_t>(i)] = t;
  }
  return taps;
}

}  // namespace host
