// How long one pass of the loaded song lasts, found by stepping its rows without mixing: the
// song ends at the end of its order list or at the first row it would play a second time.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "player/module.hpp"

// The rows one pass of the song has played, named by position and row: a jump or break back
// onto one of them means the song would go round for ever from there.
class SongPass {
 public:
  // True when row `row` of position `position` was played before in this pass.
  bool repeats(int position, int row) {
    const auto at = static_cast<std::size_t>(position) * (RowsPerPattern + 1) + static_cast<std::size_t>(row);
    if (at >= played_.size()) return false;
    const bool seen = played_[at];
    played_[at] = true;
    return seen;
  }

 private:
  std::bitset<(OrderListLength + 1) * (RowsPerPattern + 1)> played_;
};

struct SongSpan {
  std::uint64_t frames = 0;  // output frames at the current MixRate
  std::uint32_t rows = 0;    // rows played
};

// One pass of CurrentModule from its first row, with the timing of StartSongTiming and the
// current MixRate. The player's state is the same afterwards as before, byte for byte.
SongSpan MeasureSong();
