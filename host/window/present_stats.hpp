// How the window's presents went, for --stats: their intervals, how many frames each moved on,
// and how many showed an older frame than was due (the emulation was late).
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct PresentStats {
  using TimePoint = std::chrono::steady_clock::time_point;

  std::vector<double> intervalsMs;
  std::int64_t presents = 0, newFrames = 0;
  std::array<std::int64_t, 4> steps{};  // presents that moved on 0, 1, 2, 3 or more frames
  std::int64_t stale = 0;
  TimePoint last{};
  std::int64_t lastNumber = -1;

  void presented(TimePoint at, std::int64_t number, bool late);
  // "frame time ..." with mean, spread and range, and the steps; empty before two presents.
  std::string frameTimeLine() const;
};

}  // namespace host
