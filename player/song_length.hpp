// How long one pass of the loaded song lasts, found by stepping its rows without mixing: the
// song ends at the end of its order list or at the first row it would play a second time.
#pragma once
#include <cstdint>

struct SongSpan {
  std::uint64_t frames = 0;  // output frames at the current MixRate
  std::uint32_t rows = 0;    // rows played
};

// One pass of CurrentModule from its first row, with the timing of StartSongTiming and the
// current MixRate. The player's state is the same afterwards as before, byte for byte.
SongSpan MeasureSong();
