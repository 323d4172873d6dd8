/*
 * Runs one program on the emulated PC and records what it shows and plays. openOutputs() comes
 * first, so that sound and video are caught from the start; run() then sets hooks that do the
 * session's work before calling the front end's. An early stop is an exception thrown from a hook
 * or event and caught in run(), after which both kinds of ending go through finishCaptures().
 * Frames, screenshots and videos share one pixel buffer, and renderedFrame_ tells which retrace it
 * holds. The signal handlers mostly just count; onPoint() turns the counts into a key or a request
 * to end.
 */
#include "host/run/session.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "host/sound/card_gain.hpp"
#include "host/run/cp437.hpp"
#include "host/capture/png_writer.hpp"
#include "host/capture/screenshot.hpp"
#include "platform/sound_blaster.hpp"

namespace host {

namespace {

// Thrown by abandon() to unwind out of machine_.run(), and caught in run(). It does not derive
// from std::exception, so a handler for that type lets it pass.
struct Abandoned {
  std::string reason;
  // Kept apart from the machine's clock because a stop at --until reports the time asked for.
  pc::Tick at;
};

// Ctrl+C presses and SIGTERMs not yet taken by the emulation. A third one while the emulation has
// not taken the first ones ends the host at once: the program is then stuck where nothing
// reaches it. (A signal may arrive on any thread; a lock-free atomic is safe in a handler.)
std::atomic<int> g_interrupts{0};
std::atomic<int> g_terminations{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSigint(int) {
  // fetch_add returns the count before this press: with none taken, three presses see 0, 1 and 2,
  // and the third restores the default action and raises the signal again.
  if (g_interrupts.fetch_add(1) >= 2) {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

// Counted apart from Ctrl+C because the two end differently: this one becomes a request to end
// with a time limit, the other a plain key press.
extern "C" void OnSigterm(int) {
  if (g_terminations.fetch_add(1) >= 2) {
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
  }
}

bool Take(std::atomic<int>& counter) {
  int n = counter.load();
  // A failed exchange reloads n, so the test is repeated on the current count. The count therefore
  // cannot drop below zero here, and two callers cannot take the same signal.
  while (n > 0)
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

std::string FrameName(std::int64_t n) {
  // Six digits keep the names in frame order when sorted: 42 gives frame-000042.png. A number
  // above 999999 makes the name longer, and even the longest 64-bit value fits in the 32 bytes.
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(n));
  return name;
}

std::string Decimals(double v, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, v);
  return text;
}

}  // namespace

// The machine, the options and both streams are held by reference and must outlive the session.
Session::Session(pc::Machine& machine, const HostOptions& options, std::ostream& out, std::ostream& notes)
    : machine_(machine), options_(options), out_(out), notes_(notes) {
  wav_.onNote = [this](std::string_view line) { note() << line << '\n'; };
  soundCapture_.onNote = [this](std::string_view line) { note() << line << '\n'; };
  // A file grown past the process's size limit is reported to its writer (EFBIG), which says so
  // as for a full disk, instead of ending the process with every capture half-written. The
  // encoder started later inherits this.
  std::signal(SIGXFSZ, SIG_IGN);
}

Session::~Session() {
  // The hooks capture this session, so they must not stay on the machine after it is gone.
  machine_.hooks = {};
  if (signalsInstalled_) {
    // SIG_ERR is what std::signal returns on failure, not a handler that can be put back, so the
    // default stands in for it.
    std::signal(SIGINT, previousSigint_ == SIG_ERR ? SIG_DFL : previousSigint_);
    std::signal(SIGTERM, previousSigterm_ == SIG_ERR ? SIG_DFL : previousSigterm_);
  }
}

std::ostream& Session::note() { return notes_ << options_.programName << ": "; }

void Session::announce(const std::string& line) {
  out_ << options_.programName << ": " << line << '\n';
  out_.flush();
}

bool Session::takeInterrupt() { return Take(g_interrupts); }
bool Session::takeTermination() { return Take(g_terminations); }

bool Session::openOutputs() {
  if (!options_.wavFile.empty()) {
    std::string why;
    if (!wav_.open(options_.wavFile, &why)) {
      note() << "--wav=" << options_.wavFile << ": " << why << '\n';
      return false;
    }
  }
  if (!options_.videoFile.empty()) {
    std::string why;
    VideoCapture::Settings settings{options_.videoFile, options_.videoSize, options_.volumePercent, true};
    // The video starts with the first frame that begins from now on.
    std::int64_t first = 0;
    while (machine_.vga().frameStart(first) < machine_.now()) ++first;
    if (!video_.start(settings, machine_.vga(), first, &why)) {
      note() << "--video=" << options_.videoFile << ": " << why << '\n';
      return false;
    }
  }
  return true;
}

void Session::renderNow() {
  // Draws what video memory holds at this moment, which need not match a retrace, hence the -1.
  // onRetrace() sets the frame number after this call; set earlier, it would be wiped out here.
  machine_.vga().render(pixels_, width_, height_);
  renderedFrame_ = -1;
}

const std::vector<std::uint32_t>& Session::shownFrame(int& width, int& height) {
  // With ten frames shown the last is number 9, and the buffer is reused if renderedFrame_ is 9.
  // Otherwise the present screen is drawn instead. The returned reference is to the shared buffer,
  // so the next render changes it.
  const std::int64_t last = machine_.vga().framesShown() - 1;
  if (last < 0 || renderedFrame_ != last) renderNow();
  width = width_;
  height = height_;
  return pixels_;
}

// Writes whatever the shared buffer holds, so the caller renders first. The remark appears only
// after a successful write.
void Session::writeScreenshot(const Screenshot& shot, std::string_view remark) {
  std::string why;
  ScreenshotFile how;
  how.large = shot.large;
  if (!WriteScreenshot(shot.file, pixels_.data(), width_, height_, how, &why))
    note() << (shot.large ? "--screenshot-4x3 " : "--screenshot ") << shot.file << ": " << why << '\n';
  else if (!remark.empty())
    note() << remark << '\n';
}

void Session::onRetrace() {
  ++framesDrawn_;
  const std::int64_t k = machine_.vga().framesShown() - 1;  // this frame's number
  // Frame k stays on the display until this time. A screenshot due exactly then waits for frame k
  // + 1, and one at or after --until is not due at all.
  const pc::Tick next = machine_.vga().retraceAt(k + 1);
  const bool wantFrame = !options_.framesDir.empty() && !framesFailed_;
  // A screenshot shows the frame on the display at its time: the last one scanned out by then.
  auto due = [&](const Screenshot& s) { return s.at < next && (!options_.until || s.at < *options_.until); };
  const bool wantShot = !pending_.empty() && due(pending_.front());
  const bool wantVideo = video_.active() || videoCapture_.active();
  // Rendering is skipped when nobody needs the picture; the frame has still been counted above.
  if (!wantFrame && !wantShot && !wantVideo && !renderEveryFrame_) return;
  renderNow();
  renderedFrame_ = k;
  if (wantFrame) {
    std::string why;
    PngOptions png;
    png.aspect = AspectOn4x3(width_, height_);
    if (WritePng(std::filesystem::path(options_.framesDir) / FrameName(k), pixels_.data(), width_, height_, &why, png)) {
      ++framesWritten_;
    } else {
      note() << "--frames=" << options_.framesDir << ": " << why << "; no more frames are written\n";
      framesFailed_ = true;
    }
  }
  // Several screenshots can fall within one frame. The list is sorted by time, so looking at the
  // front is enough.
  while (!pending_.empty() && due(pending_.front())) {
    writeScreenshot(pending_.front());
    pending_.erase(pending_.begin());
  }
  video_.frameShown(k, pixels_.data(), width_, height_);
  videoCapture_.frameShown(k, pixels_.data(), width_, height_);
  for (VideoCapture* video : {&video_, &videoCapture_})
    if (const auto why = video->newFailure())
      note() << "video " << video->file().string() << ": " << *why
             << "; the recording stops here, and what it holds is kept when the show ends\n";
}

void Session::onPoint() {
  if (takeInterrupt()) machine_.keyboard().press(kCtrlC);
  if (takeTermination()) {
    // Set before the request, because a second request throws and would skip anything after it.
    terminated_ = true;
    requestEnd("SIGTERM");
  }
  // The grace period is measured in emulated time, from the first request. This check throws, so
  // nothing below it runs once the period is over.
  if (endRequests_ > 0 && machine_.now() - endRequestedAt_ > kEndGrace)
    abandon(stopNote_ + ", and the program did not end within " + SecondsText(kEndGrace) + "; stopped the emulated PC");
  const pc::Tick now = machine_.now();
  video_.idle(now);
  videoCapture_.idle(now);
}

void Session::onAudio(const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
  wav_.write(samples, bytes, channels, rate);
  soundCapture_.write(samples, bytes, channels, rate);
  if (video_.active() || videoCapture_.active()) {
    // The gain is read anew for each block and handed to the videos with the samples; the WAV
    // writers get the samples without it.
    const StereoGain gain = CardOutputGain(machine_);
    const pc::Tick now = machine_.now();
    video_.sound(samples, bytes, channels, rate, gain, now);
    videoCapture_.sound(samples, bytes, channels, rate, gain, now);
  }
}

void Session::abandon(std::string reason, std::optional<pc::Tick> at) {
  // Must be called while machine_.run() is on the stack, since run() catches this only around that
  // call.
  throw Abandoned{std::move(reason), at.value_or(machine_.now())};
}

void Session::requestEnd(std::string what) {
  // Once the program has ended there is nothing to ask, and a throw would find no handler in
  // run().
  if (!running_) return;
  if (++endRequests_ == 1) {
    machine_.keyboard().press(kEscape);
    endRequestedAt_ = machine_.now();
    stopNote_ = std::move(what);
    return;
  }
  abandon(what + " again before the program ended; stopped the emulated PC");
}

void Session::captureScreenshot(bool large) {
  int w = 0, h = 0;
  // Takes the picture of the last retrace if it was kept, rather than a screen the program may be
  // halfway through drawing.
  const std::vector<std::uint32_t>& frame = shownFrame(w, h);
  std::string why;
  const auto file = NextCaptureFile(options_.captureDir, options_.programName, large ? "_1600x1200.png" : ".png", &why);
  ScreenshotFile how;
  how.large = large;
  how.exclusive = true;
  if (!file || !WriteScreenshot(*file, frame.data(), w, h, how, &why)) {
    note() << "no screenshot: " << why << '\n';
    return;
  }
  announce("screenshot " + file->string() + (large ? " (1600x1200)" : " (" + std::to_string(w) + "x" + std::to_string(h) + ")"));
}

void Session::toggleSoundRecording() {
  if (soundCapture_.isOpen()) {
    // Counts one byte per sample: 44100 bytes at 22050 Hz are 2.0 s in mono and 1.0 s in stereo.
    // The lower bound of 1 avoids dividing by zero when the rate or channel count is still 0.
    const std::string seconds = Decimals(static_cast<double>(soundCapture_.dataBytes()) /
                                             std::max(1, soundCapture_.rate() * soundCapture_.channels()),
                                         1);
    soundCapture_.close();
    announce("sound recording " + soundCapture_.path().string() + " complete (" + seconds + " s in its last part)");
    return;
  }
  std::string why;
  const auto file = NextCaptureFile(options_.captureDir, options_.programName, ".wav", &why);
  if (!file || !soundCapture_.open(*file, &why)) {
    note() << "no sound recording: " << why << '\n';
    return;
  }
  announce("recording the sound into " + file->string() + " (Ctrl+F6 stops)");
}

void Session::startVideo(VideoCapture& video, const std::filesystem::path& file, bool replace, std::int64_t firstFrame) {
  std::string why;
  VideoCapture::Settings settings{file, options_.videoSize, options_.volumePercent, replace};
  if (!video.start(settings, machine_.vga(), firstFrame, &why)) {
    note() << "no video: " << why << '\n';
    return;
  }
  announce("recording a video into " + file.string() + " (Ctrl+F7 stops)");
}

void Session::finishVideo(VideoCapture& video, pc::Tick end, pc::Tick tail, bool announced) {
  // Lets finishCaptures() call this for both videos without asking which is running.
  if (!video.active()) return;
  // The frame in progress shows what video memory holds now.
  renderNow();
  const std::string file = video.file().string();
  std::string why;
  const bool ok = video.finish(end, pixels_.data(), width_, height_, tail, &why);
  const double seconds = static_cast<double>(video.soundFrames()) / VideoCapture::kSoundRate;
  const std::string what = file + ": " + std::to_string(video.pictures()) + " pictures at " +
                           Decimals(RefreshHz(options_), 3) + " Hz, " + Decimals(seconds, 3) + " s of sound";
  // Kept for --stats even when the video is incomplete; the announcement needs success as well.
  videoStats_.push_back("video " + what);
  if (!ok) note() << "video " << file << " is not complete: " << why << '\n';
  else if (announced) announce("video " + what + ", complete");
}

void Session::toggleVideoRecording() {
  // A press meets one of three states: recording, which it finishes without a tail; a start still
  // waiting, which it cancels; or neither, which schedules a start.
  if (videoCapture_.active()) {
    finishVideo(videoCapture_, machine_.now(), 0, true);
    return;
  }
  if (videoCaptureStart_) {  // asked for and called off within one frame
    machine_.events().cancel(*videoCaptureStart_);
    videoCaptureStart_.reset();
    return;
  }
  if (!VideoEncoder::FindFfmpeg()) {
    note() << "no video: " << VideoEncoder::MissingFfmpegMessage() << '\n';
    return;
  }
  std::string why;
  const auto file = NextCaptureFile(options_.captureDir, options_.programName, ".mp4", &why);
  if (!file) {
    note() << "no video: " << why << '\n';
    return;
  }
  // The video starts with the next frame, so that its first picture is a whole one.
  std::int64_t first = 0;
  while (machine_.vga().frameStart(first) <= machine_.now()) ++first;
  // The search above skips a frame starting at this very moment, while openOutputs() accepts one.
  // The event holds its own copy of the file name, and clears the handle first so that a later
  // press does not try to cancel an event that has already fired.
  videoCaptureStart_ = machine_.events().schedule(machine_.vga().frameStart(first), [this, first, f = *file] {
    videoCaptureStart_.reset();
    startVideo(videoCapture_, f, false, first);
  });
}

void Session::finishCaptures(const RunResult& result) {
  // After its end the program's last screen stays on the display.
  if (!pending_.empty()) {
    // One render serves all the remaining screenshots, as the program no longer changes the
    // screen.
    renderNow();
    for (const auto& shot : pending_) {
      if (result.abandoned)
        note() << "no screenshot at " << SecondsText(shot.at) << ": the emulated PC was stopped before\n";
      else
        writeScreenshot(shot, "screenshot at " + SecondsText(shot.at) + " shows the last screen: the program ended at " +
                                  SecondsText(result.endedAt));
    }
    pending_.clear();
  }
  wav_.close();
  if (soundCapture_.isOpen()) toggleSoundRecording();
  // A start still waiting for its frame is dropped, so no recording begins after the end.
  if (videoCaptureStart_) {
    machine_.events().cancel(*videoCaptureStart_);
    videoCaptureStart_.reset();
  }
  // A stopped PC gets no extra time; a program that ended by itself has its last screen held for 3
  // seconds.
  const pc::Tick tail = result.abandoned ? 0 : kVideoTail;
  finishVideo(video_, result.endedAt, tail, false);
  finishVideo(videoCapture_, result.endedAt, tail, true);
}

RunResult Session::run(const std::function<void()>& program, const pc::HostHooks& frontEnd) {
  pending_ = options_.screenshots;
  // Stable, so screenshots for the same time keep the order in which they were given.
  std::stable_sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  auto& events = machine_.events();
  for (pc::Tick t : options_.keyAt) events.schedule(t, [this] { machine_.keyboard().press(kScriptedKey); });
  if (options_.until)
    events.schedule(*options_.until, [this] {
      // Passing the time makes endedAt exactly the --until value, whatever the machine's clock
      // says when the event runs.
      abandon("stopped the emulated PC at " + SecondsText(*options_.until) + " (--until)", *options_.until);
    });
  // Before the first retrace the display shows the power-on screen; nothing scans it out.
  const pc::Tick firstRetrace = machine_.vga().retraceAt(0);
  for (const auto& shot : pending_)
    if (shot.at < firstRetrace && (!options_.until || shot.at < *options_.until))
      events.schedule(shot.at, [this, shot] {
        renderNow();
        writeScreenshot(shot);
        // Searched by value, because earlier removals shift positions. For identical entries each
        // event removes one.
        pending_.erase(std::find_if(pending_.begin(), pending_.end(), [&](const Screenshot& s) {
          return s.at == shot.at && s.file == shot.file && s.large == shot.large;
        }));
      });

  pc::HostHooks hooks;
  // Each wrapper copies the front end's function, so frontEnd need not outlive this call. The
  // session's part goes first: at a retrace the front end can then find the picture already
  // rendered.
  hooks.onConsoleOutput = [this, fe = frontEnd.onConsoleOutput](std::string_view text) {
    const std::string utf8 = ConsoleTextToUtf8(text);
    out_.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
    if (text.find('\n') != std::string_view::npos) out_.flush();
    if (fe) fe(text);
  };
  hooks.onRetrace = [this, fe = frontEnd.onRetrace] {
    onRetrace();
    if (fe) fe();
  };
  hooks.onPoint = [this, fe = frontEnd.onPoint] {
    onPoint();
    if (fe) fe();
  };
  hooks.pointInterval = frontEnd.pointInterval;
  hooks.onAudio = [this, fe = frontEnd.onAudio](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
    onAudio(samples, bytes, channels, rate);
    if (fe) fe(samples, bytes, channels, rate);
  };
  machine_.hooks = std::move(hooks);

  // Signals counted before this run are dropped rather than passed to the new program.
  g_interrupts = 0;
  g_terminations = 0;
  // Ctrl+C and SIGTERM stay ours until the session ends (a window waits for a key after the
  // program). A host that started us with one of them ignored keeps it ignored.
  if (!signalsInstalled_) {
    previousSigint_ = std::signal(SIGINT, OnSigint);
    if (previousSigint_ == SIG_IGN) std::signal(SIGINT, SIG_IGN);
    previousSigterm_ = std::signal(SIGTERM, OnSigterm);
    if (previousSigterm_ == SIG_IGN) std::signal(SIGTERM, SIG_IGN);
    signalsInstalled_ = true;
  }
  RunResult result;
  running_ = true;
  endRequests_ = 0;
  try {
    result.exitCode = machine_.run(program);
    result.endedAt = machine_.now();
  } catch (const Abandoned& stop) {
    result.abandoned = true;
    result.endedAt = stop.at;
    note() << stop.reason << '\n';
  }
  // From here requestEnd() does nothing, so closing a window that waits after the program cannot
  // throw.
  running_ = false;
  out_.flush();

  // A PC stopped between two of the card's runs of sound still played what it took until then.
  if (pc::SoundBlaster* card = machine_.soundBlaster()) card->deliverUpToNow();
  // Removed only after the card has delivered its remaining sound through onAudio, and before the
  // captures are closed. The console hook stays until the session is destroyed.
  machine_.hooks.onPoint = nullptr;
  machine_.hooks.onAudio = nullptr;
  machine_.hooks.onRetrace = nullptr;
  finishCaptures(result);
  if (!options_.framesDir.empty())
    note() << framesWritten_ << " frames (" << Decimals(RefreshHz(options_), 3) << " a second) in " << options_.framesDir
           << '\n';
  return result;
}

std::vector<std::string> Session::statsLines() const {
  std::vector<std::string> lines;
  // Counts every retrace the session saw, including those it did not render. The video lines are
  // added as each recording finishes, so the list is complete after run() returns.
  lines.push_back(std::to_string(framesDrawn_) + " frames drawn at " + Decimals(RefreshHz(options_), 3) + " Hz in " +
                  Decimals(static_cast<double>(machine_.now()) / pc::kSecond, 3) + " s of emulated time");
  lines.insert(lines.end(), videoStats_.begin(), videoStats_.end());
  return lines;
}

}  // namespace host
