// The window's thread: it presents the emulation's frames at the display's refresh, through its
// vertical sync where the graphics card has one, each time the frame the emulated monitor was
// showing kFrameLag before, so the choice never depends on which thread was quicker. A 70 Hz show
// on a 60 Hz display thus moves in the same pattern all the time (six frames shown out of every
// seven, the seventh skipped at even intervals); frames are not blended, which would blur the
// balls. It turns the window's events into commands for the emulation: keys, the capture keys,
// closing the window.
#pragma once
#include <atomic>
#include <chrono>

#include "host/kit/run/captures.hpp"
#include "host/kit/run/messages.hpp"
#include "host/window/command_queue.hpp"
#include "host/window/frame_mailbox.hpp"
#include "host/kit/keys/host_keys.hpp"
#include "host/window/present_stats.hpp"
#include "host/window/window_display.hpp"
#include "platform/vga.hpp"

namespace host {

class WindowLoop {
 public:
  // The frame shown at a refresh is the one the emulated monitor showed this long before it.
  static constexpr auto kFrameLag = std::chrono::milliseconds(3);

  WindowLoop(WindowDisplay& display, CommandQueue& commands, const pc::Vga::Timing& timing);

  // Presents frames until `done`: at each refresh of the display, or, where presenting does not
  // wait for one and the emulated display runs at the display's own rate (`follow`), each
  // emulated frame at its time.
  void run(FrameMailbox& frames, const std::atomic<bool>& done, bool follow);

  // The program has ended: its last screen stays until a key, closing the window, Ctrl+C or
  // SIGTERM. The capture keys still take screenshots.
  void holdLastScreen(Captures& captures, Messages& messages);

  bool closed() const { return closed_; }
  const PresentStats& stats() const { return stats_; }

 private:
  void hostKey(HostKey hk);
  void pump();

  WindowDisplay& display_;
  CommandQueue& commands_;
  PresentStats stats_;
  bool redraw_ = false;
  bool closed_ = false;
  std::chrono::nanoseconds framePeriod_{};
};

}  // namespace host
