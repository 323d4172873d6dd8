/*
 * Paces the presenting of emulated frames and turns window events into commands. run() loops until
 * told to stop, while serve() does the same turns inside its caller's wait; run() calls begin()
 * itself, but serve() needs it called beforehand. Each turn handles the events, asks the mailbox
 * for the frame of kFrameLag ago, presents if needed and sets when the next turn is due.
 * holdLastScreen() reads the events itself once the program has ended, and queues no commands.
 */
#include "host/window/window_loop.hpp"

#include <SDL.h>

#include <algorithm>
#include <thread>

#include "host/native/signals.hpp"
#include "host/window/sdl_keys.hpp"

namespace host {

namespace {

bool NeedsRedraw(const SDL_Event& e) {
  if (e.type == SDL_WINDOWEVENT)
    return e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
  return e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET;
}

bool IsClose(const SDL_Event& e) {
  return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

}  // namespace

WindowLoop::WindowLoop(WindowDisplay& display, CommandQueue& commands, const pc::Vga::Timing& timing)
    : display_(display), commands_(commands), framePeriod_(timing.frameNumNs / timing.frameDen) {}

void WindowLoop::begin(bool follow) {
  // At 60 Hz this is 16,666,666 ns; the lower bound of 1 keeps the division valid.
  period_ = std::chrono::nanoseconds(1'000'000'000LL / std::max(display_.refreshHz(), 1));
  // Where presents wait for the vertical sync, the display already sets the pace, so following the
  // frames is switched off.
  follow_ = follow && !display_.waitsForRefresh();
  next_ = Clock::now();
  lastPresent_ = {};
  current_ = Frame{};
}

void WindowLoop::run(FrameMailbox& frames, const std::atomic<bool>& done, bool follow) {
  begin(follow);
  while (!done.load()) {
    // With no frame waiting, nextTurn() would return the end of time and the thread would never
    // wake. Short sleeps keep events handled and `done` checked.
    if (follow_ && !frames.nextDue(current_.number)) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    std::this_thread::sleep_until(nextTurn(frames));
    turn(frames);
  }
}

void WindowLoop::serve(FrameMailbox& frames, Clock::time_point until, Clock::duration ahead) {
  for (;;) {
    auto now = Clock::now();
    auto due = nextTurn(frames);
    if (due <= now) {
      turn(frames);
      // A turn can take a while, so the time is read again before deciding whether to wait on.
      now = Clock::now();
      due = nextTurn(frames);
    }
    // With `until` 5 ms away and `ahead` at 8 ms, it returns at once, after one turn at most.
    if (until - now <= ahead) return;
    std::this_thread::sleep_until(std::min(until, due));
  }
}

WindowLoop::Clock::time_point WindowLoop::nextTurn(FrameMailbox& frames) {
  if (!follow_) return next_;
  // With no frame yet the emulation, which is what waits here, is about to make one.
  const auto due = frames.nextDue(current_.number);
  // turn() looks kFrameLag into the past, so a frame is ready for it that much after its due time.
  return due ? *due + kFrameLag : Clock::time_point::max();
}

void WindowLoop::turn(FrameMailbox& frames) {
  pump();
  bool presented = false;
  const auto chosen = Clock::now() - kFrameLag;  // the moment whose frame is shown
  if (frames.take(chosen, current_.number, current_)) {
    if (current_.indexed)
      display_.show(current_.indices, current_.palette, current_.width, current_.height);
    else
      display_.show(current_.pixels, current_.width, current_.height);
    presented = true;
  } else if (current_.number >= 0 && (display_.waitsForRefresh() || redraw_)) {
    // With a vertical sync the loop keeps its step by presenting; otherwise only when needed.
    display_.redraw();
    presented = true;
  }
  redraw_ = false;
  const auto now = Clock::now();
  // A present less than half a period after the last, about 8.3 ms at 60 Hz, cannot have waited
  // for the display, so the clock must hold the pace or the loop would spin.
  const bool early = presented && now - lastPresent_ < period_ / 2;
  if (presented) {
    // The frame shown should be the last one due by the lag: an older one means the
    // emulation had not finished the frame in time.
    stats_.presented(now, current_.number, chosen - current_.due > framePeriod_ * 102 / 100);
    lastPresent_ = now;
  }
  if (follow_) return;
  // Paced by the clock where presenting did not wait for the display (or it returned early).
  if (!presented || !display_.waitsForRefresh() || early) {
    next_ += period_;
    // Adding whole periods avoids drift, but after a delay of more than a period the missed turns
    // are dropped, not made up in a burst.
    if (next_ < now - period_) next_ = now;
  } else {
    // The next present will itself wait for the display, so its turn can start right away.
    next_ = now;
  }
}

void WindowLoop::holdLastScreen(Captures& captures, Messages& messages) {
  int w = 0, h = 0;
  const std::vector<std::uint32_t>& pixels = captures.shownFrame(w, h);
  display_.show(pixels.data(), w, h);
  for (;;) {
    if (Signals::takeInterrupt() || Signals::takeTermination()) return;
    SDL_Event e;
    // The timeout lets the loop notice a signal within about 50 ms even when no event arrives.
    if (!SDL_WaitEventTimeout(&e, 50)) continue;
    do {
      if (IsClose(e)) return;
      if (e.type == SDL_KEYDOWN) {
        const auto mods = static_cast<Uint16>(e.key.keysym.mod);
        const HostKey hk = HostKeyFor(e.key.keysym.scancode, mods);
        if (hk != HostKey::none) {
          // In this do-while, continue goes on to the SDL_PollEvent condition, so the next event
          // is fetched and not this one again.
          if (e.key.repeat) continue;
          switch (hk) {
            case HostKey::fullscreen: display_.toggleFullscreen(); break;
            case HostKey::screenshot: captures.captureScreenshot(false); break;
            case HostKey::screenshotLarge: captures.captureScreenshot(true); break;
            case HostKey::recordSound:
            case HostKey::recordCardSound:
            case HostKey::recordVideo:
              messages.note() << "the program has ended: there is nothing more to record\n";
              break;
            case HostKey::none: break;
          }
        } else if (!e.key.repeat && PcKeyFor(e.key.keysym.scancode, mods)) {
          return;  // a held key's repeats are still the key that ended the program
        }
      } else if (NeedsRedraw(e)) {
        display_.redraw();
      }
    } while (SDL_PollEvent(&e));
  }
}

void WindowLoop::hostKey(HostKey hk) {
  switch (hk) {
    case HostKey::fullscreen: display_.toggleFullscreen(); break;
    // Captures are queued for the emulation to carry out, while full screen concerns the window
    // alone and is done on the spot.
    case HostKey::screenshot: commands_.push({Command::screenshot}); break;
    case HostKey::screenshotLarge: commands_.push({Command::screenshotLarge}); break;
    case HostKey::recordSound: commands_.push({Command::recordSound}); break;
    case HostKey::recordCardSound: commands_.push({Command::recordCardSound}); break;
    case HostKey::recordVideo: commands_.push({Command::recordVideo}); break;
    case HostKey::none: break;
  }
}

void WindowLoop::pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (IsClose(e)) {
      closed_ = true;
      commands_.push({Command::close});
    } else if (e.type == SDL_KEYDOWN) {
      const auto mods = static_cast<Uint16>(e.key.keysym.mod);
      const HostKey hk = HostKeyFor(e.key.keysym.scancode, mods);
      if (hk != HostKey::none) {
        // Repeats of a window key are dropped here and do not fall through to the program, whose
        // own keys do repeat.
        if (!e.key.repeat) hostKey(hk);
      } else if (const auto key = PcKeyFor(e.key.keysym.scancode, mods)) {
        commands_.push({Command::key, *key});
      }
    } else if (NeedsRedraw(e)) {
      // Only a flag is set, so several exposures cost one redraw, and none if this turn shows a
      // new frame anyway.
      redraw_ = true;
    }
  }
}

}  // namespace host
