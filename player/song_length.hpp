// How long one pass of the loaded song lasts, found by stepping its rows without mixing: the
// song ends at the end of its order list or at the first row it would play a second time.
#pragma once
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

// Where each row of one pass begins, in output frames from the song's start: what a clock that
// follows the song's position shows at that row, after a jump as well as in order.
class SongTimes {
 public:
  SongTimes() : frames_((OrderListLength + 1) * (RowsPerPattern + 1), kNone) {}
  // Nothing for a row the pass does not play.
  std::optional<std::uint64_t> at(int position, int row) const {
    const std::size_t i = index(position, row);
    if (i >= frames_.size() || frames_[i] == kNone) return std::nullopt;
    return frames_[i];
  }
  void set(int position, int row, std::uint64_t frames) {
    const std::size_t i = index(position, row);
    if (i < frames_.size()) frames_[i] = frames;
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  static std::size_t index(int position, int row) {
    if (position < 0 || row < 0 || row > RowsPerPattern) return ~std::size_t{0};
    return static_cast<std::size_t>(position) * (RowsPerPattern + 1) + static_cast<std::size_t>(row);
  }
  std::vector<std::uint64_t> frames_;
};

// One pass of CurrentModule from its first row, with the timing of StartSongTiming and the
// current MixRate; `times`, when given, gets where each row of the pass begins. The player's
// state is the same afterwards as before, byte for byte.
SongSpan MeasureSong(SongTimes* times = nullptr);
