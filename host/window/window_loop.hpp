// The window's side of a live run: it presents the emulation's frames at the display's refresh,
// through its vertical sync where the graphics card has one, each time the frame the emulated
// monitor was showing kFrameLag before, so the choice never depends on which side was quicker. A
// 70 Hz show on a 60 Hz display thus moves in the same pattern all the time (six frames shown out
// of every seven, the seventh skipped at even intervals); frames are not blended, which would blur
// the balls. It turns the window's events into commands for the emulation: keys, the capture
// keys, closing the window.
//
// Where presenting waits for the vertical sync it runs on a thread of its own (a present can
// block for a refresh, or for as long as a compositor hides the window, and the sound must go on).
// Otherwise the emulation's thread does its turns while it waits for the wall clock anyway: one
// thread that wakes once a present instead of two that wake on their own.
#pragma once
#include <atomic>
#include <chrono>

#include "host/kit/keys/host_keys.hpp"
#include "host/kit/run/captures.hpp"
#include "host/kit/run/messages.hpp"
#include "host/window/command_queue.hpp"
#include "host/window/frame_mailbox.hpp"
#include "host/window/present_stats.hpp"
#include "host/window/window_display.hpp"
#include "platform/vga.hpp"

namespace host {

class WindowLoop {
 public:
  // The frame shown at a refresh is the one the emulated monitor showed this long before it.
  static constexpr auto kFrameLag = std::chrono::milliseconds(3);

  WindowLoop(WindowDisplay& display, CommandQueue& commands, const pc::Vga::Timing& timing);

  using Clock = std::chrono::steady_clock;

  // Presents frames on the calling thread until `done`: at each refresh of the display, or, where
  // presenting does not wait for one and the emulated display runs at the display's own rate
  // (`follow`), each emulated frame at its time.
  void run(FrameMailbox& frames, const std::atomic<bool>& done, bool follow);

  // The same turns done by the emulation's thread while it waits: begin() once, then serve() at
  // each of its waits, which returns by `until`, or as soon as `until` is within `ahead` (the
  // emulation may run that far ahead of the wall clock).
  void begin(bool follow);
  // The display's refresh period, from begin() on.
  std::chrono::nanoseconds period() const { return period_; }
  void serve(FrameMailbox& frames, Clock::time_point until, Clock::duration ahead);

  // The program has ended: its last screen stays until a key, closing the window, Ctrl+C or
  // SIGTERM. The capture keys still take screenshots.
  void holdLastScreen(Captures& captures, Messages& messages);

  bool closed() const { return closed_; }
  const PresentStats& stats() const { return stats_; }

 private:
  void hostKey(HostKey hk);
  void pump();
  // Where the display's turns are paced by the clock, when the next is due.
  Clock::time_point nextTurn(FrameMailbox& frames);
  // The window's events, then the frame that is due presented (or the last one again where the
  // display needs it).
  void turn(FrameMailbox& frames);

  WindowDisplay& display_;
  CommandQueue& commands_;
  PresentStats stats_;
  bool redraw_ = false;
  bool closed_ = false;
  std::chrono::nanoseconds framePeriod_{};
  std::chrono::nanoseconds period_{};  // the display's refresh
  bool follow_ = false;
  Clock::time_point next_{}, lastPresent_{};
  Frame current_;
};

}  // namespace host
