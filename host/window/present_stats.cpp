/*
 * Keeps running tallies as each present is reported, and works out mean and spread only when the
 * text is asked for.
 */
#include "host/window/present_stats.hpp"

#include <algorithm>
#include <cmath>

#include "host/kit/options/units.hpp"

namespace host {

void PresentStats::presented(TimePoint at, std::int64_t number, bool late) {
  stale += late;
  // Tests the count before this present is added, so the first one, with no predecessor, gives no
  // interval.
  if (presents > 0) intervalsMs.push_back(std::chrono::duration<double, std::milli>(at - last).count());
  // From frame 7, showing 9 adds to steps[2] and 12 to steps[3]; a lower number counts as 0.
  if (lastNumber >= 0) ++steps[static_cast<std::size_t>(std::clamp<std::int64_t>(number - lastNumber, 0, 3))];
  if (number != lastNumber) ++newFrames;
  ++presents;
  last = at;
  lastNumber = number;
}

std::string PresentStats::frameTimeLine() const {
  if (intervalsMs.empty()) return {};
  double sum = 0, low = intervalsMs.front(), high = low;
  for (double v : intervalsMs) {
    sum += v;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  const double mean = sum / static_cast<double>(intervalsMs.size());
  double var = 0;
  for (double v : intervalsMs) var += (v - mean) * (v - mean);
  // Divides by the full count, so a single interval gives a spread of 0.
  const double sd = std::sqrt(var / static_cast<double>(intervalsMs.size()));
  return "frame time " + Decimals(mean, 3) + " ms, spread " + Decimals(sd, 3) + " ms (standard deviation), " +
         Decimals(low, 2) + " to " + Decimals(high, 2) +
         " ms; presents that moved on 0/1/2/3+ frames: " + std::to_string(steps[0]) + "/" + std::to_string(steps[1]) +
         "/" + std::to_string(steps[2]) + "/" + std::to_string(steps[3]) + ", " + std::to_string(stale) +
         " of them an older frame than was due";
}

}  // namespace host
