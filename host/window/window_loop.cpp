#include "host/window/window_loop.hpp"

#include <SDL.h>

#include <algorithm>
#include <thread>

#include "host/native/signals.hpp"
#include "host/window/sdl_keys.hpp"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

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

void WindowLoop::run(FrameMailbox& frames, const std::atomic<bool>& done, bool follow) {
  const auto period = std::chrono::nanoseconds(1'000'000'000LL / std::max(display_.refreshHz(), 1));
  follow = follow && !display_.waitsForRefresh();
  auto next = Clock::now();
  Clock::time_point lastPresent{};
  Frame current;
  while (!done.load()) {
    pump();
    if (follow) {
      const auto due = frames.nextDue(current.number);
      if (!due) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      std::this_thread::sleep_until(*due + kFrameLag);
    }
    bool presented = false;
    const auto chosen = Clock::now() - kFrameLag;  // the moment whose frame is shown
    if (frames.take(chosen, current.number, current)) {
      if (current.indexed)
        display_.show(current.indices, current.palette, current.width, current.height);
      else
        display_.show(current.pixels, current.width, current.height);
      presented = true;
    } else if (current.number >= 0 && (display_.waitsForRefresh() || redraw_)) {
      // With a vertical sync the loop keeps its step by presenting; otherwise only when needed.
      display_.redraw();
      presented = true;
    }
    redraw_ = false;
    const auto now = Clock::now();
    const bool early = presented && now - lastPresent < period / 2;
    if (presented) {
      // The frame shown should be the last one due by the lag: an older one means the
      // emulation had not finished the frame in time.
      stats_.presented(now, current.number, chosen - current.due > framePeriod_ * 102 / 100);
      lastPresent = now;
    }
    if (follow) continue;
    // Pace by the clock where presenting did not wait for the display (or it returned early).
    if (!presented || !display_.waitsForRefresh() || early) {
      next += period;
      if (next < now - period) next = now;
      std::this_thread::sleep_until(next);
    } else {
      next = now;
    }
  }
}

void WindowLoop::holdLastScreen(Captures& captures, Messages& messages) {
  int w = 0, h = 0;
  const std::vector<std::uint32_t>& pixels = captures.shownFrame(w, h);
  display_.show(pixels.data(), w, h);
  for (;;) {
    if (Signals::takeInterrupt() || Signals::takeTermination()) return;
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 50)) continue;
    do {
      if (IsClose(e)) return;
      if (e.type == SDL_KEYDOWN) {
        const auto mods = static_cast<Uint16>(e.key.keysym.mod);
        const HostKey hk = HostKeyFor(e.key.keysym.scancode, mods);
        if (hk != HostKey::none) {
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
        if (!e.key.repeat) hostKey(hk);
      } else if (const auto key = PcKeyFor(e.key.keysym.scancode, mods)) {
        commands_.push({Command::key, *key});
      }
    } else if (NeedsRedraw(e)) {
      redraw_ = true;
    }
  }
}

}  // namespace host
