// When a screenshot asked for at an emulated time is taken, for every front end that takes them.
#pragma once
#include <optional>

#include "host/kit/options/options.hpp"
#include "platform/clock.hpp"

namespace host {

// A screenshot shows the frame on the display at its time: it is due with the last frame
// scanned out before it, that is once the display's next retrace comes after it; never at or
// after the time the PC is stopped. Before the first retrace, `nextRetrace` is that retrace and
// the shot is of the power-on screen.
inline bool ScreenshotDue(const Screenshot& shot, pc::Tick nextRetrace, const std::optional<pc::Tick>& until) {
  return shot.at < nextRetrace && (!until || shot.at < *until);
}

}  // namespace host
