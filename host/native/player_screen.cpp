#include "host/native/player_screen.hpp"

#include <string>

#include "host/kit/run/velmor_screen.hpp"

namespace host::velmor {

int PlayerScreen::width() const {
  // One column short of the edge: a line that fills it would wrap on some terminals and leave
  // the cursor a line lower than counted.
  const int columns = settings_.columns ? settings_.columns() : 80;
  return std::max(20, columns - 1);
}

void PlayerScreen::hide() {
  if (lines_ == 0) return;
  if (lines_ > 1) screen_ << "\x1b[" << (lines_ - 1) << 'A';
  screen_ << "\r\x1b[J" << std::flush;
  lines_ = 0;
}

void PlayerScreen::draw() {
  if (!last_ || !settings_.status) return;
  std::string text;
  if (lines_ > 1) text += "\x1b[" + std::to_string(lines_ - 1) + "A";
  text += "\r";
  const int w = width();
  int lines = 0;
  if (settings_.meters) {
    text += MeterLine(*last_, w) + "\x1b[K\n";
    ++lines;
  }
  text += StatusLine(*last_, paused_, w) + "\x1b[K";
  ++lines;
  // A screen that lost its meters (a narrower terminal is not followed) leaves no line behind.
  if (lines < lines_) text += "\x1b[J";
  screen_ << text << std::flush;
  lines_ = lines;
}

void PlayerScreen::show(const std::optional<VelmorProgress>& progress) {
  if (!progress) return hide();
  if (settings_.pattern && progress->newRow) {
    hide();
    rows_ << PatternRowLine(*progress, settings_.status ? width() : 0) << '\n' << std::flush;
  }
  last_ = progress;
  draw();
}

void PlayerScreen::setPaused(bool paused) {
  paused_ = paused;
  draw();
}

}  // namespace host::velmor
