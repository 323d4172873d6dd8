// The sharp scaling along one axis, shared by the window and the video: each source pixel
// enlarged by the whole number that reaches the target, then each target pixel's centre taken
// between the two enlarged pixels about it, so no source row or column is doubled unevenly.
#pragma once
#include <cstdint>
#include <vector>

namespace host {

// One target pixel: source pixels a and b, with b's share out of 256 (0: a alone, and b == a).
struct SharpTap {
  int a = 0, b = 0;
  std::uint16_t w = 0;
};

std::vector<SharpTap> SharpTaps(int source, int target);

}  // namespace host
