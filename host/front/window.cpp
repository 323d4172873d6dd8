/*
 * Runs an emulated program in a window at live speed. FrameSource sits between the two sides: each
 * retrace waits for the live clock, then publishes a frame to the mailbox, while commands queued
 * by the window are carried out at the clock's beats. When the display waits for refresh, the
 * program gets a worker thread and the window keeps the calling one; otherwise both share the
 * calling thread and the window is served during the clock's waits. Shutdown goes in order:
 * program over, clock stopped, leftover notes written, any failure rethrown, speakers closed, last
 * screen held, session ended.
 */
#include "host/front/window.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "host/native/live_clock.hpp"
#include "host/kit/run/session.hpp"
#include "host/native/native_session.hpp"
#include "host/window/window_loop.hpp"

namespace host {

using namespace std::chrono_literals;

namespace {

// The emulation thread's side of the window: each retrace's frame for the window, and the
// window's commands at each beat of the live clock.
class FrameSource {
 public:
  FrameSource(Session& session, LiveClock& clock, FrameMailbox& frames, CommandQueue& commands)
      : session_(session), clock_(clock), frames_(frames), commands_(commands) {}

  // Called through the onRetrace hook. The wait comes before the copy, so the program is held back
  // here until the frame's time has come.
  void retrace() {
    const pc::Vga& vga = session_.machine().vga();
    // Events run before the clock moves; the retrace's own time is that of its frame.
    const std::int64_t k = vga.framesShown() - 1;
    // framesShown() already counts this frame, so numbers start at 0: with 1 frame shown, k is 0.
    const pc::Tick at = vga.retraceAt(k);
    clock_.waitFor(at);
    frame_.indexed = vga.mode() == pc::Vga::Mode::graphics320x200;
    if (frame_.indexed) {
      // One index per pixel, 320 * 200 = 64000. The palette travels with them because indices
      // alone have no colours; in other modes render() fills the pixels and sets the size itself.
      frame_.indices.assign(vga.graphicsMemory(), vga.graphicsMemory() + 64000);
      frame_.palette = vga.graphicsPalette();
      frame_.width = 320;
      frame_.height = 200;
    } else {
      vga.render(frame_.pixels, frame_.width, frame_.height);
    }
    frame_.number = k;
    frame_.due = clock_.wallFor(at);
    frames_.publish(frame_);
  }

  void takeCommands() {
    Captures& captures = session_.captures();
    for (const Command& c : commands_.take()) {
      switch (c.kind) {
        case Command::key: session_.machine().keyboard().press(c.pcKey); break;
        // Only a request: the switch goes on with the remaining commands of this batch.
        case Command::close: session_.requestEnd("the window was closed"); break;
        case Command::screenshot: captures.captureScreenshot(false); break;
        case Command::screenshotLarge: captures.captureScreenshot(true); break;
        case Command::recordSound: captures.toggleSoundRecording(); break;
        case Command::recordCardSound: captures.toggleCardRecording(); break;
        case Command::recordVideo: captures.toggleVideoRecording(); break;
        case Command::note: session_.note() << c.text << '\n'; break;
      }
    }
  }

 private:
  Session& session_;
  LiveClock& clock_;
  FrameMailbox& frames_;
  CommandQueue& commands_;
  Frame frame_;
};

}  // namespace

int RunRealtime(pc::Machine& machine, const HostOptions& options, const std::function<void()>& program,
                std::ostream& out, std::ostream& notes, const ConnectCaptures& connect) {
  NativeSession session(machine, options, out, notes);
  if (!session.openOutputs(/*soundWaits=*/bool(connect))) return 2;
  if (connect) connect(session.captures());

  WindowDisplay display;
  WindowDisplay::Settings settings;
  settings.size = options.window;
  settings.fullscreen = options.fullscreen;
  settings.scale = options.scale;
  std::string why;
  // Without a window no clock is made and no hooks are passed, so the program runs unpaced by the
  // live clock; its captures are connected already.
  if (!display.open(settings, why)) {
    session.note() << "cannot open a window (" << why << "); running headless\n";
    return session.end(session.run(program));
  }

  LiveClock clock(machine);
  // With no card, openSpeakers() is not tried and no note is written.
  if (machine.config().card.model != pc::CardModel::none &&
      !clock.openSpeakers(AudioSettings{options.audioLatencyMs, options.volumePercent}, &why))
    session.note() << "no sound (" << why << "); the run goes on silent\n";

  FrameMailbox frames;
  CommandQueue commands;
  FrameSource source(session, clock, frames, commands);
  WindowLoop window(display, commands, machine.vga().timing());
  const bool follow = options.refresh != RefreshMode::vga;
  clock.start([&] { source.takeCommands(); });

  pc::HostHooks hooks = clock.hooks();
  hooks.onRetrace = [&] { source.retrace(); };

  // Set by whichever thread runs the program and read by the window's side, hence atomic.
  std::atomic<bool> done{false};
  // The notes stream has one writer at a time: while the program runs, its thread.
  display.onNote = [&](const std::string& line) {
    if (done.load())
      session.note() << line << '\n';
    else
      commands.push({Command::note, {0, 0}, line});
  };
  RunResult result;
  std::exception_ptr failure;
  // A failure is kept until the clock has stopped and the notes are out.
  const auto runProgram = [&] {
    try {
      result = session.run(program, hooks);
    } catch (...) {
      // On the worker thread an escaping exception would terminate the process.
      failure = std::current_exception();
    }
    // Set after a failure too, and only once result or failure has been stored.
    done = true;
  };
  if (display.waitsForRefresh()) {
    std::thread worker(runProgram);
    window.run(frames, done, follow);
    // After the join, result and failure can be read here without a lock.
    worker.join();
  } else {
    // At 60 Hz the period is about 16.7 ms, so ahead is at least 20.7 ms, or kAhead if that is
    // longer.
    window.begin(follow);
    // The emulation runs far enough ahead that the presents are its only wakes.
    const auto ahead = std::max<std::chrono::nanoseconds>(Pacer::kAhead, window.period() + 4ms);
    clock.setWaiter([&](Pacer::Clock::time_point until) { window.serve(frames, until, ahead); }, ahead);
    runProgram();
  }
  // Stopping first means no further beat takes commands; notes still queued are written here, and
  // other leftover commands are dropped.
  clock.stop();
  for (const Command& c : commands.take())
    if (c.kind == Command::note) session.note() << c.text << '\n';
  if (failure) std::rethrow_exception(failure);

  clock.closeSpeakers();
  // The hold needs a run that ended by itself with the window still open and no request to exit at
  // once.
  if (!result.abandoned && !options.exitOnEnd && !window.closed() && !session.terminated())
    window.holdLastScreen(session.captures(), session.messages());

  const PresentStats& s = window.stats();
  std::vector<std::string> stats = {std::to_string(s.presents) + " frames shown on a " +
                                    std::to_string(display.refreshHz()) + " Hz display (" +
                                    std::to_string(s.newFrames) + " of them new), " + display.method()};
  if (std::string line = s.frameTimeLine(); !line.empty()) stats.push_back(std::move(line));
  stats.push_back(clock.statsLine());
  return session.end(result, stats);
}

}  // namespace host
