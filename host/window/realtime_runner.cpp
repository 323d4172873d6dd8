#include "host/window/realtime_runner.hpp"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/live/audio_output.hpp"
#include "host/live/audio_timeline.hpp"
#include "host/sound/card_gain.hpp"
#include "host/window/sdl_keys.hpp"
#include "host/run/session.hpp"
#include "host/window/window_display.hpp"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps emulated time on the wall clock, from one anchor, running `skew` slower than it.
class Pacer {
 public:
  static constexpr pc::Tick kLongestStall = 250 * pc::kMillisecond;

  void start(pc::Tick emulated) {
    wallAnchor_ = Clock::now();
    emulatedAnchor_ = emulated;
  }
  Clock::time_point wallFor(pc::Tick t) const {
    const double ns = static_cast<double>(t - emulatedAnchor_) * (1.0 + skew_);
    return wallAnchor_ + std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
  }
  void waitFor(pc::Tick t) {
    const auto due = wallFor(t);
    const auto now = Clock::now();
    // The emulation may run a few milliseconds ahead (its sound waits in the speakers' buffer,
    // its frames until they are due), so that it sleeps in steps of that much and wakes seldom.
    if (due - now > std::chrono::milliseconds(4)) {
      std::this_thread::sleep_until(due);
    } else if (now - due > std::chrono::nanoseconds(kLongestStall)) {
      // The host stopped us for a while: carry on from here rather than race.
      wallAnchor_ += now - due;
    }
  }
  void setSkew(double skew, pc::Tick now) {
    wallAnchor_ = wallFor(now);
    emulatedAnchor_ = now;
    skew_ = skew;
  }
  double skew() const { return skew_; }

 private:
  Clock::time_point wallAnchor_;
  pc::Tick emulatedAnchor_ = 0;
  double skew_ = 0.0;
};

// A finished frame of the emulated display, and when the wall clock reaches it: mode 13h as its
// video memory and palette (the window's thread makes the colours of what it shows), the text
// screen as colours.
struct Frame {
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t> indices;
  std::array<std::uint32_t, 256> palette{};
  bool indexed = false;
  int width = 0, height = 0;
  std::int64_t number = -1;
  Clock::time_point due{};
};

// The last few frames, from the emulation to the window. Buffers change hands by swapping, so
// neither side holds the lock for more than a moment.
class FrameMailbox {
 public:
  void publish(Frame& frame) {
    std::lock_guard lock(mutex_);
    Frame* slot = &slots_[0];
    for (Frame& s : slots_)
      if (s.number < slot->number) slot = &s;
    std::swap(slot->pixels, frame.pixels);
    std::swap(slot->indices, frame.indices);
    slot->palette = frame.palette;
    slot->indexed = frame.indexed;
    slot->width = frame.width;
    slot->height = frame.height;
    slot->number = frame.number;
    slot->due = frame.due;
  }
  // When the first frame after `after` is due, if there is one yet.
  std::optional<Clock::time_point> nextDue(std::int64_t after) {
    std::lock_guard lock(mutex_);
    const Frame* first = nullptr;
    for (const Frame& s : slots_)
      if (s.number > after && (!first || s.number < first->number)) first = &s;
    if (!first) return std::nullopt;
    return first->due;
  }
  // The newest frame after `after` that is due by `by`.
  bool take(Clock::time_point by, std::int64_t after, Frame& out) {
    std::lock_guard lock(mutex_);
    Frame* best = nullptr;
    for (Frame& s : slots_)
      if (s.number > after && s.due <= by && (!best || s.number > best->number)) best = &s;
    if (!best) return false;
    std::swap(out.pixels, best->pixels);
    std::swap(out.indices, best->indices);
    out.palette = best->palette;
    out.indexed = best->indexed;
    out.width = best->width;
    out.height = best->height;
    out.number = best->number;
    out.due = best->due;
    best->number = -1;
    return true;
  }

 private:
  std::mutex mutex_;
  std::array<Frame, 4> slots_;
};

// What the window asks of the emulation.
struct Command {
  enum Kind { key, close, screenshot, screenshotLarge, recordSound, recordVideo, note };
  Command(Kind k, pc::Keyboard::Key key = {0, 0}, std::string note = {}) : kind(k), pcKey(key), text(std::move(note)) {}
  Kind kind;
  pc::Keyboard::Key pcKey;
  std::string text;  // a note of the window's, written by the emulation's thread like all its notes
};

class CommandQueue {
 public:
  void push(Command c) {
    std::lock_guard lock(mutex_);
    commands_.push_back(c);
    waiting_ = true;
  }
  std::vector<Command> take() {
    std::vector<Command> out;
    if (!waiting_.load(std::memory_order_acquire)) return out;
    std::lock_guard lock(mutex_);
    out.swap(commands_);
    waiting_ = false;
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Command> commands_;
  std::atomic<bool> waiting_{false};
};

// The emulation thread's side: pacing, the speakers, frames for the window, the window's commands.
class Emulation {
 public:
  // The frame shown at a refresh is the one the emulated monitor showed this long before it.
  static constexpr auto kFrameLag = std::chrono::milliseconds(3);

  Emulation(Session& session, AudioOutput& audio, FrameMailbox& frames, CommandQueue& commands)
      : session_(session), machine_(session.machine()), audio_(audio), frames_(frames), commands_(commands) {}

  pc::HostHooks hooks() {
    pc::HostHooks h;
    h.onRetrace = [this] { onRetrace(); };
    h.onPoint = [this] { onPoint(); };
    h.pointInterval = 2 * pc::kMillisecond;
    h.onAudio = [this](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
      onAudio(samples, bytes, channels, rate);
    };
    return h;
  }

  void start() {
    pacer_.start(machine_.now());
    if (audio_.isOpen()) timeline_.emplace(audio_.deviceRate(), machine_.now());
    lastSteer_ = Clock::now();
    scheduleTick(machine_.now() + kTick);
  }
  // The machine outlives this front end: its beat goes with it.
  void stop() { machine_.events().cancel(tick_); }
  double skew() const { return pacer_.skew(); }

 private:
  // A beat of the front end's own on the emulated clock, so that pacing, the speakers' silence
  // and the window's commands keep their step however long the program's own steps are (one
  // screen copied into video memory is a refresh long).
  static constexpr pc::Tick kTick = 2 * pc::kMillisecond;
  void scheduleTick(pc::Tick at) {
    tick_ = machine_.events().schedule(at, [this, at] {
      scheduleTick(at + kTick);
      onTick();
    });
  }

  void onRetrace() {
    // Events run before the clock moves; the retrace's own time is that of its frame.
    const std::int64_t k = machine_.vga().framesShown() - 1;
    const pc::Tick at = machine_.vga().retraceAt(k);
    pacer_.waitFor(at);
    const pc::Vga& vga = machine_.vga();
    frame_.indexed = vga.mode() == pc::Vga::Mode::graphics320x200;
    if (frame_.indexed) {
      frame_.indices.assign(vga.graphicsMemory(), vga.graphicsMemory() + 64000);
      frame_.palette = vga.graphicsPalette();
      frame_.width = 320;
      frame_.height = 200;
    } else {
      vga.render(frame_.pixels, frame_.width, frame_.height);
    }
    frame_.number = k;
    frame_.due = pacer_.wallFor(at);
    frames_.publish(frame_);
  }

  void onPoint() { pacer_.waitFor(machine_.now()); }

  void onTick() {
    const pc::Tick now = machine_.now();
    pacer_.waitFor(now);
    for (const Command& c : commands_.take()) {
      switch (c.kind) {
        case Command::key: machine_.keyboard().press(c.pcKey); break;
        case Command::close: session_.requestEnd("the window was closed"); break;
        case Command::screenshot: session_.captureScreenshot(false); break;
        case Command::screenshotLarge: session_.captureScreenshot(true); break;
        case Command::recordSound: session_.toggleSoundRecording(); break;
        case Command::recordVideo: session_.toggleVideoRecording(); break;
        case Command::note: session_.note() << c.text << '\n'; break;
      }
    }
    if (timeline_) {
      sound_.clear();
      timeline_->idle(now, sound_);
      audio_.write(sound_.data(), sound_.size() / 2);
      steer(now);
    }
  }

  void onAudio(const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
    const pc::Tick now = machine_.now();
    pacer_.waitFor(now);
    if (!timeline_) return;
    sound_.clear();
    // The mixer's volumes change seldom; they are read again every few milliseconds.
    if (now - gainAt_ >= 5 * pc::kMillisecond) {
      gain_ = CardOutputGain(machine_);
      gainAt_ = now;
    }
    timeline_->add(samples, bytes, channels, rate, gain_, now, sound_);
    audio_.write(sound_.data(), sound_.size() / 2);
  }

  // Runs the emulated clock a little slower or faster so that the speakers' buffer stays at its
  // set fill: the sound device's clock and the host's are never quite the same. A proportional
  // and an integral term, so that the fill settles on its target rather than beside it.
  static constexpr double kMostSkew = 0.02;
  void steer(pc::Tick now) {
    const auto wall = Clock::now();
    const double seconds = std::chrono::duration<double>(wall - lastSteer_).count();
    if (seconds < 0.1) return;
    lastSteer_ = wall;
    const double target = static_cast<double>(audio_.targetFrames());
    if (target <= 0) return;
    const double error = (audio_.recentFillFrames() - target) / target;
    constexpr double kProportional = 0.01, kIntegral = 0.001;
    integral_ = std::clamp(integral_ + error * seconds, -kMostSkew / kIntegral, kMostSkew / kIntegral);
    pacer_.setSkew(std::clamp(kProportional * error + kIntegral * integral_, -kMostSkew, kMostSkew), now);
  }

  Session& session_;
  pc::Machine& machine_;
  AudioOutput& audio_;
  FrameMailbox& frames_;
  CommandQueue& commands_;
  Pacer pacer_;
  std::optional<AudioTimeline> timeline_;
  std::vector<float> sound_;
  StereoGain gain_;
  pc::Tick gainAt_ = -pc::kSecond;
  Frame frame_;
  Clock::time_point lastSteer_{};
  double integral_ = 0;
  pc::EventQueue::Handle tick_ = 0;
};

// How the window's presents went, for --stats.
struct PresentStats {
  std::vector<double> intervalsMs;
  std::int64_t presents = 0, newFrames = 0;
  std::array<std::int64_t, 4> steps{};  // presents that moved on 0, 1, 2, 3 or more frames
  std::int64_t stale = 0;  // presents of an older frame than was due (the emulation was late)
  Clock::time_point last{};
  std::int64_t lastNumber = -1;

  void presented(Clock::time_point at, std::int64_t number, bool late) {
    stale += late;
    if (presents > 0) intervalsMs.push_back(std::chrono::duration<double, std::milli>(at - last).count());
    if (lastNumber >= 0) ++steps[static_cast<std::size_t>(std::clamp<std::int64_t>(number - lastNumber, 0, 3))];
    if (number != lastNumber) ++newFrames;
    ++presents;
    last = at;
    lastNumber = number;
  }
};

std::string Fixed(double v, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, v);
  return text;
}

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

// The window's side.
class Window {
 public:
  Window(Session& session, WindowDisplay& display, CommandQueue& commands)
      : session_(session), display_(display), commands_(commands) {
    const pc::Vga::Timing& t = session.machine().vga().timing();
    framePeriod_ = std::chrono::nanoseconds(t.frameNumNs / t.frameDen);
  }

  // Presents frames until the emulation is done: at each refresh of the display, or, where
  // presenting does not wait for one and the emulated display runs at the display's own rate
  // (`follow`), each emulated frame at its time.
  void run(FrameMailbox& frames, const std::atomic<bool>& done, bool follow) {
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
        std::this_thread::sleep_until(*due + Emulation::kFrameLag);
      }
      bool presented = false;
      const auto chosen = Clock::now() - Emulation::kFrameLag;  // the moment whose frame is shown
      if (frames.take(chosen, current.number, current)) {
        if (current.indexed) display_.show(current.indices, current.palette, current.width, current.height);
        else display_.show(current.pixels, current.width, current.height);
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
        stats.presented(now, current.number, chosen - current.due > framePeriod_ * 102 / 100);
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

  // The program has ended: its last screen stays until a key, closing the window, Ctrl+C or
  // SIGTERM.
  void holdLastScreen() {
    int w = 0, h = 0;
    const std::vector<std::uint32_t>& pixels = session_.shownFrame(w, h);
    display_.show(pixels.data(), w, h);
    for (;;) {
      if (Session::takeInterrupt() || Session::takeTermination()) return;
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, 50)) continue;
      do {
        if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) return;
        if (e.type == SDL_KEYDOWN) {
          const auto mods = static_cast<Uint16>(e.key.keysym.mod);
          const HostKey hk = HostKeyFor(e.key.keysym.scancode, mods);
          if (hk != HostKey::none) {
            if (!e.key.repeat) hostKeyAfterEnd(hk);
          } else if (!e.key.repeat && PcKeyFor(e.key.keysym.scancode, mods)) {
            return;  // a held key's repeats are still the key that ended the program
          }
        } else if (NeedsRedraw(e)) {
          display_.redraw();
        }
      } while (SDL_PollEvent(&e));
    }
  }

  bool closed() const { return closed_; }
  PresentStats stats;

 private:
  static bool NeedsRedraw(const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT)
      return e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
    return e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET;
  }

  void hostKey(HostKey hk) {
    switch (hk) {
      case HostKey::fullscreen: display_.toggleFullscreen(); break;
      case HostKey::screenshot: commands_.push({Command::screenshot}); break;
      case HostKey::screenshotLarge: commands_.push({Command::screenshotLarge}); break;
      case HostKey::recordSound: commands_.push({Command::recordSound}); break;
      case HostKey::recordVideo: commands_.push({Command::recordVideo}); break;
      case HostKey::none: break;
    }
  }

  void hostKeyAfterEnd(HostKey hk) {
    switch (hk) {
      case HostKey::fullscreen: display_.toggleFullscreen(); break;
      case HostKey::screenshot: session_.captureScreenshot(false); break;
      case HostKey::screenshotLarge: session_.captureScreenshot(true); break;
      case HostKey::recordSound:
      case HostKey::recordVideo: session_.note() << "the program has ended: there is nothing more to record\n"; break;
      case HostKey::none: break;
    }
  }

  void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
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

  Session& session_;
  WindowDisplay& display_;
  CommandQueue& commands_;
  bool redraw_ = false;
  bool closed_ = false;
  std::chrono::nanoseconds framePeriod_{};
};

}  // namespace

int RunRealtime(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes) {
  Session session(machine, options, out, notes);
  if (!session.openOutputs()) return 2;

  WindowDisplay display;
  WindowDisplay::Settings settings;
  settings.size = options.window;
  settings.fullscreen = options.fullscreen;
  settings.scale = options.scale;
  std::string why;
  if (!display.open(settings, why)) {
    session.note() << "cannot open a window (" << why << "); running headless\n";
    return session.run(program).exitCode;
  }

  AudioOutput audio;
  if (machine.config().card.model != pc::CardModel::none) {
    // Sound libraries print their own failures line by line; SDL's reason is the note.
    const int savedStderr = QuietStderr();
    const bool up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!up) why = SDL_GetError();
    const bool opened = up && audio.open(AudioSettings{options.audioLatencyMs, options.volumePercent}, &why);
    RestoreStderr(savedStderr);
    if (!opened) session.note() << "no sound (" << why << "); the run goes on silent\n";
  }

  FrameMailbox frames;
  CommandQueue commands;
  Emulation emulation(session, audio, frames, commands);
  Window window(session, display, commands);
  emulation.start();

  std::atomic<bool> done{false};
  // The notes stream has one writer at a time: while the program runs, its thread.
  display.onNote = [&](const std::string& line) {
    if (done.load()) session.note() << line << '\n';
    else commands.push({Command::note, {0, 0}, line});
  };
  RunResult result;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      result = session.run(program, emulation.hooks());
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  });
  window.run(frames, done, options.refresh != RefreshMode::vga);
  worker.join();
  emulation.stop();
  for (const Command& c : commands.take())
    if (c.kind == Command::note) session.note() << c.text << '\n';
  if (failure) std::rethrow_exception(failure);

  const double latency = audio.averageLatencySeconds();
  const std::uint64_t underruns = audio.underruns();
  const int deviceRate = audio.isOpen() ? audio.deviceRate() : 0;
  const int deviceBuffer = audio.isOpen() ? audio.deviceBufferFrames() : 0;
  audio.close();
  if (!result.abandoned && !options.exitOnEnd && !window.closed() && !session.terminated()) window.holdLastScreen();

  if (options.stats) {
    for (const std::string& line : session.statsLines()) session.announce(line);
    const PresentStats& s = window.stats;
    session.announce(std::to_string(s.presents) + " frames shown on a " + std::to_string(display.refreshHz()) +
                     " Hz display (" + std::to_string(s.newFrames) + " of them new), " + display.method());
    if (!s.intervalsMs.empty()) {
      double sum = 0, low = s.intervalsMs.front(), high = low;
      for (double v : s.intervalsMs) {
        sum += v;
        low = std::min(low, v);
        high = std::max(high, v);
      }
      const double mean = sum / static_cast<double>(s.intervalsMs.size());
      double var = 0;
      for (double v : s.intervalsMs) var += (v - mean) * (v - mean);
      const double sd = std::sqrt(var / static_cast<double>(s.intervalsMs.size()));
      session.announce("frame time " + Fixed(mean, 3) + " ms, spread " + Fixed(sd, 3) + " ms (standard deviation), " +
                       Fixed(low, 2) + " to " + Fixed(high, 2) + " ms; presents that moved on 0/1/2/3+ frames: " +
                       std::to_string(s.steps[0]) + "/" + std::to_string(s.steps[1]) + "/" + std::to_string(s.steps[2]) +
                       "/" + std::to_string(s.steps[3]) + ", " + std::to_string(s.stale) +
                       " of them an older frame than was due");
    }
    if (deviceRate > 0)
      session.announce("sound: " + std::to_string(deviceRate) + " Hz, latency " + Fixed(latency * 1000, 1) +
                       " ms (device buffer " + Fixed(deviceBuffer * 1000.0 / deviceRate, 1) + " ms), " +
                       std::to_string(underruns) + " underruns, clock steered by " +
                       Fixed(emulation.skew() * 100, 3) + "%");
    else
      session.announce("sound: none");
  }
  return result.exitCode;
}

}  // namespace host
