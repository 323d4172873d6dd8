// velmor's screen on a terminal while a module plays: the channels' meters and the status line
// kept at the bottom and redrawn in place, the pattern view's rows scrolling above them, and the
// whole of it taken away before any other line is written.
#pragma once
#include <functional>
#include <optional>
#include <ostream>

#include "startup/velmor.hpp"

namespace host::velmor {

struct PlayerScreenSettings {
  bool status = false;   // the status line (a terminal is there to keep it)
  bool meters = false;   // the meters' line above it
  bool pattern = false;  // each new row's cells, as a line of `rows`
  std::function<int()> columns;  // the terminal's width now; unset: 80
};

class PlayerScreen {
 public:
  // The meters and the status line go to `screen` (standard error), the pattern's rows to
  // `rows`, in the order they come.
  PlayerScreen(std::ostream& screen, std::ostream& rows, PlayerScreenSettings settings)
      : screen_(screen), rows_(rows), settings_(std::move(settings)) {}

  // A row, or the same row again after a key; nothing: take the screen away (a line follows).
  void show(const std::optional<VelmorProgress>& progress);
  // Paused, the position and time stay and the status line says so.
  void setPaused(bool paused);
  // Takes the screen away for lines of text; the next row draws it again.
  void hide();
  bool shown() const { return lines_ > 0; }

 private:
  void draw();
  int width() const;

  std::ostream& screen_;
  std::ostream& rows_;
  PlayerScreenSettings settings_;
  std::optional<VelmorProgress> last_;
  bool paused_ = false;
  int lines_ = 0;  // lines of the screen now drawn; the cursor is on the last
};

}  // namespace host::velmor
