#include "host/realtime_runner.hpp"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_output.hpp"
#include "host/card_gain.hpp"
#include "host/display_geometry.hpp"
#include "host/sdl_keys.hpp"
#include "host/session.hpp"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// The window: the VGA's picture, enlarged by whole numbers into a render target, then scaled
// smoothly into the largest 4:3 rectangle of the window.
class Display {
 public:
  ~Display() {
    if (scaled_) SDL_DestroyTexture(scaled_);
    if (source_) SDL_DestroyTexture(source_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  bool open(std::string& error) {
    // A click on the close box is one window event, not also a quit, so one click is one close.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_Rect desktop{0, 0, 1280, 960};
    SDL_GetDisplayUsableBounds(0, &desktop);
    const Rect size = FirstWindowSize(desktop.w, desktop.h);
    window_ = SDL_CreateWindow("MIRKALON", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      error = SDL_GetError();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
      error = SDL_GetError();
      return false;
    }
    targets_ = SDL_RenderTargetSupported(renderer_);
    return true;
  }

  void show(const pc::Vga& vga) {
    vga.render(pixels_, width_, height_);
    // A still picture (text screens, pauses) is not drawn again: the window keeps it.
    if (!stale_ && pixels_ == shown_) return;
    shown_ = pixels_;
    stale_ = false;
    upload();
    draw();
  }

  // The window's contents are lost or resized: the next frame is drawn whatever it shows.
  void invalidate() { stale_ = true; }

  // Draws the last frame again (after a resize, an exposure or a lost device).
  void redraw() {
    if (pixels_.empty()) return;
    upload();
    draw();
  }

  void toggleFullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    invalidate();
    redraw();
  }

 private:
  void upload() {
    if (!source_ || sourceW_ != width_ || sourceH_ != height_) {
      if (source_) SDL_DestroyTexture(source_);
      source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
      if (!source_) return;
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
      sourceW_ = width_;
      sourceH_ = height_;
    }
    SDL_UpdateTexture(source_, nullptr, pixels_.data(), width_ * 4);
  }

  void draw() {
    if (!source_) return;
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    const Rect fit = Fit4x3(outW, outH);
    SDL_Texture* picture = source_;
    if (targets_) {
      const Scale k = PreScale(width_, height_, fit.w, fit.h);
      const int w = width_ * k.x, h = height_ * k.y;
      if (!scaled_ || scaledW_ != w || scaledH_ != h) {
        if (scaled_) SDL_DestroyTexture(scaled_);
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
        scaledW_ = w;
        scaledH_ = h;
        if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
      }
      if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
        SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        picture = scaled_;
      }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect dest{fit.x, fit.y, fit.w, fit.h};
    SDL_RenderCopy(renderer_, picture, nullptr, &dest);
    SDL_RenderPresent(renderer_);
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  bool targets_ = false;
  bool fullscreen_ = false;
  int sourceW_ = 0, sourceH_ = 0, scaledW_ = 0, scaledH_ = 0;
  std::vector<std::uint32_t> pixels_, shown_;
  int width_ = 0, height_ = 0;
  bool stale_ = true;
};

// Keeps emulated time on the wall clock, from one anchor.
class Pacer {
 public:
  static constexpr pc::Tick kLongestStall = 250 * pc::kMillisecond;

  void start(pc::Tick emulated) {
    wallAnchor_ = Clock::now();
    emulatedAnchor_ = emulated;
  }
  // How far the wall clock is past emulated time t (negative: t is still to come).
  pc::Tick lateBy(pc::Tick t) const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wallFor(t)).count();
  }
  void waitFor(pc::Tick t) {
    const pc::Tick late = lateBy(t);
    if (late < -100 * pc::kMicrosecond) {
      std::this_thread::sleep_until(wallFor(t));
    } else if (late > kLongestStall) {
      // The host stopped us for a while: carry on from here rather than race.
      wallAnchor_ += std::chrono::nanoseconds(late);
    }
  }

 private:
  Clock::time_point wallFor(pc::Tick t) const { return wallAnchor_ + std::chrono::nanoseconds(t - emulatedAnchor_); }
  Clock::time_point wallAnchor_;
  pc::Tick emulatedAnchor_ = 0;
};

class RealtimeFrontEnd {
 public:
  static constexpr pc::Tick kDropLate = 8 * pc::kMillisecond;
  static constexpr auto kPollEvery = std::chrono::milliseconds(4);

  RealtimeFrontEnd(Session& session, Display& display, AudioOutput& audio)
      : session_(session), machine_(session.machine()), display_(display), audio_(audio) {}

  pc::HostHooks hooks() {
    pc::HostHooks h;
    h.onRetrace = [this] { onRetrace(); };
    h.onPoint = [this] { onPoint(); };
    h.pointInterval = pc::kMillisecond;
    if (audio_.isOpen())
      h.onAudio = [this](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
        const StereoGain gain = CardOutputGain(machine_);
        audio_.play(samples, bytes, channels, rate, gain.left, gain.right);
      };
    return h;
  }

  void start() { pacer_.start(machine_.now()); }

  // The program has ended: its last screen stays until a key, closing the window or Ctrl+C.
  void holdLastScreen() {
    if (closes_ > 0) return;  // the window was closed: that was the key
    display_.show(machine_.vga());
    for (;;) {
      if (Session::takeInterrupt()) return;
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, 50)) continue;
      do {
        switch (classify(e)) {
          case Input::key:
            if (e.key.repeat) break;  // still the held key that ended the program
            return;
          case Input::close: return;
          case Input::toggle: display_.toggleFullscreen(); break;
          case Input::redraw: display_.redraw(); break;
          case Input::none: break;
        }
      } while (SDL_PollEvent(&e));
    }
  }

 private:
  enum class Input { none, key, close, toggle, redraw };

  Input classify(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT: return Input::close;
      case SDL_KEYDOWN: {
        const auto mods = static_cast<Uint16>(e.key.keysym.mod);
        if (IsFullscreenToggle(e.key.keysym.scancode, mods)) return e.key.repeat ? Input::none : Input::toggle;
        pendingKey_ = PcKeyFor(e.key.keysym.scancode, mods);
        return pendingKey_ ? Input::key : Input::none;
      }
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return Input::close;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          return Input::redraw;
        return Input::none;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET: return Input::redraw;
      default: return Input::none;
    }
  }

  void poll() {
    const auto now = Clock::now();
    if (now - lastPoll_ < kPollEvery) return;
    lastPoll_ = now;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (classify(e)) {
        case Input::key: machine_.keyboard().press(*pendingKey_); break;
        case Input::toggle: display_.toggleFullscreen(); break;
        case Input::redraw: display_.invalidate(); break;
        case Input::close:
          if (++closes_ == 1) machine_.keyboard().press(kEscape);
          else session_.abandon("the window was closed again before the program ended; stopped the emulated PC");
          break;
        case Input::none: break;
      }
    }
  }

  void onPoint() {
    pacer_.waitFor(machine_.now());
    poll();
  }

  void onRetrace() {
    // Events run before the clock moves; the retrace's own time is that of its frame.
    const pc::Tick at = pc::Vga::retraceStart(machine_.vga().framesShown() - 1);
    pacer_.waitFor(at);
    if (pacer_.lateBy(at) < kDropLate) display_.show(machine_.vga());
    poll();
  }

  Session& session_;
  pc::Machine& machine_;
  Display& display_;
  AudioOutput& audio_;
  Pacer pacer_;
  Clock::time_point lastPoll_{};
  std::optional<pc::Keyboard::Key> pendingKey_;
  int closes_ = 0;
};

// Sends the process's standard error to /dev/null until RestoreStderr; used before any other
// thread of ours exists.
int QuietStderr() {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, 2);
    ::close(null);
  }
  return saved;
}

void RestoreStderr(int saved) {
  if (saved < 0) return;
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
}

}  // namespace

int RunRealtime(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes) {
  Session session(machine, options, out, notes);
  if (!session.openOutputs()) return 2;

  Display display;
  std::string why;
  if (!display.open(why)) {
    session.note() << "cannot open a window (" << why << "); running headless\n";
    return session.run(program).exitCode;
  }

  AudioOutput audio;
  if (machine.config().card.model != pc::CardModel::none) {
    // Sound libraries print their own failures line by line; SDL's reason is the note.
    const int savedStderr = QuietStderr();
    const bool up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!up) why = SDL_GetError();
    const bool opened = up && audio.open(&why);
    RestoreStderr(savedStderr);
    if (!opened) session.note() << "no sound (" << why << "); the run goes on silent\n";
  }

  RealtimeFrontEnd frontEnd(session, display, audio);
  frontEnd.start();
  const RunResult result = session.run(program, frontEnd.hooks());
  audio.close();
  if (!result.abandoned && !options.exitOnEnd) frontEnd.holdLastScreen();
  return result.exitCode;
}

}  // namespace host
