/*
 * Turns the emulated PC's picture and sound into files: those the options ask for, and those
 * switched on and off during the run. retrace() renders a frame once into pixels_ and hands it to
 * the frame folder, the due screenshots and the videos; sound() passes blocks of samples on to the
 * recordings; point() looks for failures and finished videos. open() comes first, soundStarts()
 * opens the sound files it put off, and finish() settles the rest once the outcome of the run is
 * known. failed() has its full answer after that, and captures begun by a toggle do not set its
 * flags.
 */
#include "host/kit/run/captures.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/kit/run/screenshot.hpp"
#include "host/kit/run/screenshot_due.hpp"
#include "host/kit/sound/card_gain.hpp"

namespace host {

namespace {

// Frame 42 becomes frame-000042.png, so that sorting by name is sorting by time up to frame
// 999999; larger numbers get longer names, which still fit the buffer.
std::string FrameName(std::int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(n));
  return name;
}

}  // namespace

// The listening file and the video exist twice each: one for the option and one for the toggle, so
// both can record at the same time without sharing state.
Captures::Captures(pc::Machine& machine, const HostOptions& options, Messages& messages, FileSinks& sinks)
    : machine_(machine),
      options_(options),
      messages_(messages),
      sinks_(sinks),
      audioFile_(sinks.listeningFile()),
      soundCapture_(sinks.listeningFile()),
      videoFile_(sinks.videoRecording()),
      videoCapture_(sinks.videoRecording()) {
  wav_.onNote = [this](std::string_view line) { messages_.note() << line << '\n'; };
  cardCapture_.onNote = [this](std::string_view line) { messages_.note() << line << '\n'; };
  pending_ = options_.screenshots;
  // retrace() looks at the front of the list alone, so the earliest shot must stand there; shots
  // of the same time keep the order of the options.
  std::stable_sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
}

bool Captures::openWav() {
  std::string why;
  if (wav_.open(options_.wavFile, &why)) return true;
  messages_.note() << "--wav=" << options_.wavFile << ": " << why << '\n';
  return false;
}

bool Captures::openAudio() {
  std::string why;
  ListeningFile::Settings settings{options_.audioFile, options_.audioRate, options_.volumePercent, true};
  if (audioFile_->open(settings, machine_.now(), &why)) return true;
  messages_.note() << "--audio=" << options_.audioFile << ": " << why << '\n';
  return false;
}

// With `soundWaits` the two sound files are left to soundStarts(), while the video starts here in
// either case. The first file that cannot be opened ends the method with false, after its own
// note.
bool Captures::open(bool soundWaits) {
  // Said now where nothing is there to keep; a file that was there gets its one line at the end.
  const bool noCard = machine_.config().card.model == pc::CardModel::none;
  // The overload with an error code does not throw: a path that cannot be looked up counts as
  // having no file there.
  auto fresh = [](const std::string& file) {
    std::error_code error;
    return !std::filesystem::is_regular_file(file, error);
  };
  if (!options_.wavFile.empty() && noCard && fresh(options_.wavFile))
    messages_.note() << "--wav=" << options_.wavFile
                     << ": no sound card is fitted (--card=none): there is no sound to record\n";
  if (!options_.audioFile.empty() && noCard && fresh(options_.audioFile))
    messages_.note() << "--audio=" << options_.audioFile
                     << ": no sound card is fitted (--card=none): there is no sound to record\n";
  if (!options_.wavFile.empty() && !soundWaits && !openWav()) return false;
  if (!options_.audioFile.empty() && !soundWaits && !openAudio()) return false;
  if (!options_.videoFile.empty()) {
    std::string why;
    VideoRecording::Settings settings{options_.videoFile, options_.videoSize, options_.volumePercent, true};
    // The video starts with the first frame that begins from now on.
    std::int64_t first = 0;
    while (machine_.vga().frameStart(first) < machine_.now()) ++first;
    // The loop above stops at frameStart(first) >= now, so a frame that begins at this very tick
    // is still the first one; toggleVideoRecording() takes a strictly later one.
    if (!videoFile_->start(settings, machine_.vga(), first, &why)) {
      messages_.note() << "--video=" << options_.videoFile << ": " << why << '\n';
      return false;
    }
  }
  return true;
}

// Opens what open() put off; the isOpen() tests leave alone a file that is open already. A failure
// here does not stop the run: it is kept in a flag for failed().
void Captures::soundStarts() {
  if (!options_.wavFile.empty() && !wav_.isOpen() && !openWav()) wavOpenFailed_ = true;
  if (!options_.audioFile.empty() && !audioFile_->isOpen() && !openAudio()) audioFailed_ = true;
}

// Draws what video memory holds at this moment, which may be the middle of a frame. So pixels_ is
// marked as belonging to no frame, and retrace() puts the number in afterwards when it knows it to
// be a whole one.
void Captures::renderNow() {
  machine_.vga().render(pixels_, width_, height_);
  renderedFrame_ = -1;
}

// Uses pixels_ again when retrace() has already rendered the last frame, and renders otherwise.
// Before the first retrace `last` is -1, the same as the mark for no frame, hence the separate
// test. The reference is to pixels_ itself, so the next render changes what it shows.
const std::vector<std::uint32_t>& Captures::shownFrame(int& width, int& height) {
  const std::int64_t last = machine_.vga().framesShown() - 1;
  if (last < 0 || renderedFrame_ != last) renderNow();
  width = width_;
  height = height_;
  return pixels_;
}

// Writes what pixels_ holds, so the caller renders first. Where a regular file is already there
// and no remark is given, the shot waits in held_ until finish() knows whether the run deserves to
// replace it. symlink_status does not follow links, so a link counts as no regular file and is
// written to at once.
void Captures::writeScreenshot(const Screenshot& shot, std::string_view remark) {
  std::error_code ec;
  if (remark.empty() && std::filesystem::is_regular_file(std::filesystem::symlink_status(shot.file, ec))) {
    // The picture goes along with the shot, as the next render overwrites pixels_.
    held_.push_back({shot, pixels_, width_, height_});
    return;
  }
  std::string why;
  ScreenshotFile how;
  how.large = shot.large;
  if (!WriteScreenshot(sinks_, shot.file, pixels_.data(), width_, height_, how, &why)) {
    messages_.note() << (shot.large ? "--screenshot-4x3 " : "--screenshot ") << shot.file << ": " << why << '\n';
    screenshotFailed_ = true;
  } else if (!remark.empty()) {
    messages_.note() << remark << '\n';
  }
}

// Shots that fall before the first retrace cannot wait for retrace(), so each gets an event at its
// own time; the others stay in pending_.
void Captures::scheduleEarlyScreenshots() {
  // Before the first retrace the display shows the power-on screen; nothing scans it out.
  const pc::Tick firstRetrace = machine_.vga().retraceAt(0);
  for (const auto& shot : pending_)
    if (ScreenshotDue(shot, firstRetrace, options_.until))
      machine_.events().schedule(shot.at, [this, shot] {
        // The event carries its own copy of the shot and looks its entry up by value, as positions
        // in pending_ shift when others are erased. Of two equal entries each event removes one.
        renderNow();
        writeScreenshot(shot);
        pending_.erase(std::find_if(pending_.begin(), pending_.end(), [&](const Screenshot& s) {
          return s.at == shot.at && s.file == shot.file && s.large == shot.large;
        }));
      });
}

// Serves everything that wants the frame just shown from a single render. The frame is counted
// before the early return, so framesDrawn_ also covers frames that nobody wanted.
void Captures::retrace() {
  ++framesDrawn_;
  const std::int64_t k = machine_.vga().framesShown() - 1;  // this frame's number
  const pc::Tick next = machine_.vga().retraceAt(k + 1);
  const bool wantFrame = !options_.framesDir.empty() && !framesFailed_;
  auto due = [&](const Screenshot& s) { return ScreenshotDue(s, next, options_.until); };
  const bool wantShot = !pending_.empty() && due(pending_.front());
  const bool wantVideo = videoFile_->active() || videoCapture_->active();
  // Rendering is the costly part, so it is skipped when no folder, shot or video needs this frame;
  // shownFrame() then renders on demand.
  if (!wantFrame && !wantShot && !wantVideo && !renderEveryFrame_) return;
  renderNow();
  // Has to follow renderNow(), which resets the number to -1. With it shownFrame() can hand out
  // this picture without rendering again.
  renderedFrame_ = k;
  if (wantFrame) {
    std::string why;
    PngOptions png;
    // Taken from each frame's own size, since the program may change the video mode: 640x480 gives
    // 1:1, 640x400 gives 6:5.
    png.aspect = AspectOn4x3(width_, height_);
    png.exclusive = true;  // a frame that appeared meanwhile is someone else's
    if (sinks_.writePng(std::filesystem::path(options_.framesDir) / FrameName(k), pixels_.data(), width_, height_,
                        &why, png)) {
      ++framesWritten_;
    } else {
      messages_.note() << "--frames=" << options_.framesDir << ": " << why << "; no more frames are written\n";
      // Clears wantFrame for the rest of the run, so a full disk gives one note and not one per
      // frame.
      framesFailed_ = true;
    }
  }
  // Several shots can be due within one frame, and they share its picture. The entry is erased
  // after the write because writeScreenshot() gets a reference into the list.
  while (!pending_.empty() && due(pending_.front())) {
    writeScreenshot(pending_.front());
    pending_.erase(pending_.begin());
  }
  videoFile_->frameShown(k, pixels_.data(), width_, height_);
  videoCapture_->frameShown(k, pixels_.data(), width_, height_);
  // A failure of either video is told to the user, but only the one from the options makes the run
  // count as failed.
  for (VideoRecording* video : {videoFile_.get(), videoCapture_.get()})
    if (const auto why = video->newFailure()) {
      messages_.note() << "video " << video->file().string() << ": " << *why
                       << "; the recording stops here, and what it holds is kept when the show ends\n";
      if (video == videoFile_.get()) videoFailed_ = true;
    }
}

// Collects what happened since the last call. Videos stopped by the toggle are finished on the
// encoder's thread, so their results are picked up here; those of the option's video wait for
// finish().
void Captures::point() {
  const pc::Tick now = machine_.now();
  for (const VideoRecording::Result& result : videoCapture_->finished()) reportVideo(result, true, false);
  if (audioFile_->isOpen()) {
    // idle() goes first, so that a failure it runs into is seen by the test right after it. The
    // empty reason tells finishAudio() that a write failed.
    audioFile_->idle(now);
    // A file that cannot take more is finished at once, so that its one line can say where it is.
    if (audioFile_->newFailure()) finishAudio(now, std::nullopt);
  }
  if (soundCapture_->isOpen()) {
    soundCapture_->idle(now);
    if (soundCapture_->newFailure()) stopSoundRecording(now);
  }
  videoFile_->idle(now);
  videoCapture_->idle(now);
}

// The WAV file and the card recording get the samples as the card played them. The listening files
// and the videos also get the card's output gain and the time, to record what is heard.
void Captures::sound(const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
  wav_.write(samples, bytes, channels, rate);
  cardCapture_.write(samples, bytes, channels, rate);
  if (videoFile_->active() || videoCapture_->active() || audioFile_->isOpen() || soundCapture_->isOpen()) {
    // Read once per block and shared, so all recordings apply the same gain to the same samples;
    // it is not worked out when nobody needs it.
    const StereoGain gain = CardOutputGain(machine_);
    const pc::Tick now = machine_.now();
    if (audioFile_->isOpen()) audioFile_->sound(samples, bytes, channels, rate, gain, now);
    if (soundCapture_->isOpen()) soundCapture_->sound(samples, bytes, channels, rate, gain, now);
    videoFile_->sound(samples, bytes, channels, rate, gain, now);
    videoCapture_->sound(samples, bytes, channels, rate, gain, now);
  }
}

// Takes the last whole frame where it is still in pixels_. A failure gives a note and leaves
// screenshotFailed_ alone, so it does not change the result of the run.
void Captures::captureScreenshot(bool large) {
  int w = 0, h = 0;
  const std::vector<std::uint32_t>& frame = shownFrame(w, h);
  std::string why;
  const auto file = NextCaptureFile(options_.captureDir, messages_.program(), large ? "_1600x1200.png" : ".png", &why);
  ScreenshotFile how;
  how.large = large;
  // The name was free when it was chosen; should a file appear there in the meantime, the write
  // fails and does not replace it.
  how.exclusive = true;
  if (!file || !WriteScreenshot(sinks_, *file, frame.data(), w, h, how, &why)) {
    messages_.note() << "no screenshot: " << why << '\n';
    return;
  }
  messages_.announce("screenshot " + file->string() +
                     (large ? " (1600x1200)" : " (" + std::to_string(w) + "x" + std::to_string(h) + ")"));
}

// Ends in one of three messages: complete, incomplete but kept under keptAs(), or nothing kept at
// all. The length and the path are read after finish(), so that they describe the file as it was
// left.
void Captures::stopSoundRecording(pc::Tick end) {
  std::string why;
  const bool whole = soundCapture_->finish(end, &why);
  // Dividing by kDefaultRate is right because toggleSoundRecording() opens the file at that rate,
  // whatever --audio uses.
  const std::string seconds = Decimals(static_cast<double>(soundCapture_->frames()) / ListeningFile::kDefaultRate, 1);
  const auto& kept = soundCapture_->keptAs();
  if (whole)
    messages_.announce("sound recording " + kept.string() + ": " + seconds + " s, complete");
  else if (!kept.empty())
    messages_.note() << "sound recording " << kept.string() << " is not complete (" << seconds << " s): " << why << '\n';
  else
    messages_.note() << "no sound recording: " << why << '\n';
}

void Captures::toggleSoundRecording() {
  if (soundCapture_->isOpen()) {
    stopSoundRecording(machine_.now());
    return;
  }
  std::string why;
  const auto file = NextCaptureFile(options_.captureDir, messages_.program(), ".wav", &why);
  // Without a name the path here is empty, but it is not used: the test below stops at !file
  // before open() is called.
  const ListeningFile::Settings settings{file ? *file : std::filesystem::path(), ListeningFile::kDefaultRate,
                                         options_.volumePercent, false};
  if (!file || !soundCapture_->open(settings, machine_.now(), &why)) {
    messages_.note() << "no sound recording: " << why << '\n';
    return;
  }
  messages_.announce("recording what you hear into " + file->string() + " (Ctrl+F6 stops)");
}

void Captures::toggleCardRecording() {
  if (cardCapture_.isOpen()) {
    // One byte per sample: 44100 bytes at 22050 Hz in stereo are 44100 / (22050 * 2) = 1.0 s. The
    // floor of 1 avoids a division by zero while rate or channels are still 0. The length is taken
    // before the file is closed.
    const std::string seconds = Decimals(
        static_cast<double>(cardCapture_.dataBytes()) / std::max(1, cardCapture_.rate() * cardCapture_.channels()), 1);
    cardCapture_.close();
    messages_.announce("recording of the card's bytes " + cardCapture_.path().string() + ": " + seconds +
                       " s, complete");
    return;
  }
  std::string why;
  const auto file = NextCaptureFile(options_.captureDir, messages_.program(), "_card.wav", &why);
  if (!file || !cardCapture_.open(*file, &why, OutputOptions{.replace = false})) {
    messages_.note() << "no recording of the card's bytes: " << why << '\n';
    return;
  }
  messages_.announce("recording the card's bytes into " + file->string() + " (Alt+F6 stops)");
}

// Starts a video the user asked for during the run; the note on failure is all that comes of it,
// and videoFailed_ stays as it is.
void Captures::startVideo(VideoRecording& video, const std::filesystem::path& file, bool replace,
                          std::int64_t firstFrame) {
  std::string why;
  VideoRecording::Settings settings{file, options_.videoSize, options_.volumePercent, replace};
  if (!video.start(settings, machine_.vga(), firstFrame, &why)) {
    messages_.note() << "no video: " << why << '\n';
    return;
  }
  messages_.announce("recording a video into " + file.string() + " (Ctrl+F7 stops)");
}

void Captures::reportVideo(const VideoRecording::Result& result, bool announced, bool isMain) {
  const double seconds = static_cast<double>(result.soundFrames) / VideoRecording::kSoundRate;
  const std::string file = result.file.string();
  const std::string what = file + ": " + std::to_string(result.pictures) + " pictures at " +
                           Decimals(RefreshHz(options_), 3) + " Hz, " + Decimals(seconds, 3) + " s of sound";
  // Added for failed videos too, so statsLines() lists what was recorded in either case.
  videoStats_.push_back("video " + what);
  if (!result.ok) {
    // A failed program's video where no file was: the program's own line says enough.
    if (!(failedRun_ && result.kept == result.file)) messages_.note() << "video " << file << " is not complete: " << result.why << '\n';
    if (isMain) videoFailed_ = true;
  } else if (announced) {
    messages_.announce("video " + what + ", complete");
  }
}

// Ends a recording that is still running and then reports all its results, including those of
// earlier recordings that point() has not yet picked up. That is why the second part runs for an
// inactive video as well.
void Captures::finishVideo(VideoRecording& video, pc::Tick end, pc::Tick tail, bool announced,
                           std::optional<std::string> incomplete) {
  if (video.active()) {
    // The frame in progress shows what video memory holds now.
    renderNow();
    video.stop(end, pixels_.data(), width_, height_, tail, std::move(incomplete));
  }
  // Waits for the encoder, as the run is ending and no later point() would collect the result. The
  // comparison of addresses tells the option's video from the toggled one.
  for (const VideoRecording::Result& result : video.finished(/*wait=*/true))
    reportVideo(result, announced, &video == videoFile_.get());
}

// Has three states: a running video is stopped, one that waits for its first frame is called off,
// and otherwise a new one is scheduled. The checks for an encoder and a file name come before
// scheduling, so that their failures are told at once.
void Captures::toggleVideoRecording() {
  if (videoCapture_->active()) {
    // The encoder finishes the file on its own thread: the show goes on at once.
    renderNow();
    // No tail is added here, unlike at the end of the run; point() reports the file when it is
    // done.
    videoCapture_->stop(machine_.now(), pixels_.data(), width_, height_, 0);
    return;
  }
  if (videoCaptureStart_) {  // asked for and called off within one frame
    machine_.events().cancel(*videoCaptureStart_);
    videoCaptureStart_.reset();
    return;
  }
  if (const auto why = sinks_.whyNoVideos()) {
    messages_.note() << "no video: " << *why << '\n';
    return;
  }
  std::string why;
  const auto file = NextCaptureFile(options_.captureDir, messages_.program(), ".mp4", &why);
  if (!file) {
    messages_.note() << "no video: " << why << '\n';
    return;
  }
  // The video starts with the next frame, so that its first picture is a whole one.
  std::int64_t first = 0;
  while (machine_.vga().frameStart(first) <= machine_.now()) ++first;
  // The id is cleared first thing in the event: from then on a toggle must stop the video and not
  // cancel an event that has already run. The path is copied into the event because `file` is gone
  // by then.
  videoCaptureStart_ = machine_.events().schedule(machine_.vga().frameStart(first), [this, first, f = *file] {
    videoCaptureStart_.reset();
    startVideo(*videoCapture_, f, false, first);
  });
}

// Ends the listening file with one line when it is not complete: a write that failed, or
// `incomplete`, why the run's recording is not whole.
void Captures::finishAudio(pc::Tick end, const std::optional<std::string>& incomplete) {
  std::string why;
  // Callers pass a reason whenever they know one, so a finish() that fails without it is put down
  // to a failed write.
  const bool writeFailed = !incomplete;
  if (audioFile_->finish(end, &why, incomplete ? &*incomplete : nullptr)) return;
  audioFailed_ = true;
  const auto& kept = audioFile_->keptAs();
  // The three notes stand for: written beside a file that was kept, nothing recorded and nothing
  // kept, and a failed write. What remains is silent, and audioFailed_ is set in all of these
  // cases.
  if (!kept.empty() && kept != options_.audioFile)
    messages_.note() << "--audio=" << options_.audioFile << " is not complete: " << why
                     << "; the file that was there is as it was, and what was written is in " << kept.string() << '\n';
  else if (kept.empty() && audioFile_->frames() == 0 && !writeFailed)
    messages_.note() << "--audio=" << options_.audioFile << ": " << why
                     << "; nothing was recorded, and the file that was there is as it was\n";
  else if (writeFailed)  // otherwise the run's own line says why it is incomplete
    messages_.note() << "--audio=" << options_.audioFile << " is not complete: " << why << '\n';
}

// Settles the outcome first, since it decides whether files that were there may be replaced. Then
// come the screenshots whose time was not reached, the held ones, the sound files and last the
// videos, whose encoders are waited for.
void Captures::finish(pc::Tick end, bool abandoned, int exitCode) {
  // A failed program's captures are not what was asked for: they replace no file.
  std::optional<std::string> failed;
  // An abandoned run is not judged by its exit code. The check below is asked in both cases, and
  // its reason takes the place of this one.
  if (!abandoned && exitCode != 0) failed = "the program ended with exit code " + std::to_string(exitCode);
  if (runCheck)
    if (const auto failure = runCheck(exitCode)) {
      messages_.note() << failure->note << '\n';
      failed = failure->reason;
    }
  // Must be set before finishVideo(), because reportVideo() reads it to leave out a second line
  // about the same failure.
  failedRun_ = failed.has_value();
  // After its end the program's last screen stays on the display.
  if (!pending_.empty()) {
    // One render serves all shots left over, as they all get the same last screen.
    renderNow();
    for (const auto& shot : pending_) {
      // Of a run that was stopped, the missed shots are only noted: no picture is written and the
      // run does not count as failed for them.
      if (abandoned) {
        messages_.note() << "no screenshot at " << SecondsText(shot.at) << ": the emulated PC was stopped before\n";
        continue;
      }
      ScreenshotFile how;
      how.large = shot.large;
      // True even when the program ended well: the picture comes from an earlier moment than the
      // one asked for, so it must not replace a file.
      how.incomplete = true;
      std::filesystem::path kept;
      how.keptAs = &kept;
      std::string why;
      if (!WriteScreenshot(sinks_, shot.file, pixels_.data(), width_, height_, how, &why)) {
        messages_.note() << (shot.large ? "--screenshot-4x3 " : "--screenshot ") << shot.file << ": " << why << '\n';
      } else if (kept == shot.file) {
        messages_.note() << "screenshot at " << SecondsText(shot.at)
                         << " shows the last screen: the program ended at " << SecondsText(end) << '\n';
      } else {
        messages_.note() << "screenshot " << shot.file << " at " << SecondsText(shot.at) << ": the program ended at "
                         << SecondsText(end) << ", before its time; " << shot.file
                         << " is as it was, and the last screen is in " << kept.string() << '\n';
      }
      // The program's last screen for a picture of a later time is not what was asked for.
      if (kept != shot.file || failed) screenshotFailed_ = true;
    }
    pending_.clear();
  }
  // These are complete pictures taken at their time, held back for the file at their target. After
  // a good run they may replace it; after a failed one they go beside it.
  for (Held& held : held_) {
    ScreenshotFile how;
    how.large = held.shot.large;
    how.incomplete = failed.has_value();
    std::filesystem::path kept;
    how.keptAs = &kept;
    std::string why;
    if (!WriteScreenshot(sinks_, held.shot.file, held.pixels.data(), held.width, held.height, how, &why)) {
      messages_.note() << (held.shot.large ? "--screenshot-4x3 " : "--screenshot ") << held.shot.file << ": " << why
                       << '\n';
      screenshotFailed_ = true;
    } else if (kept != held.shot.file) {
      // Reads *failed, so it relies on `kept` differing from the target only when `incomplete` was
      // set above.
      messages_.note() << "screenshot " << held.shot.file << " at " << SecondsText(held.shot.at) << ": " << *failed
                       << "; " << held.shot.file << " is as it was, and the screenshot is in " << kept.string()
                       << '\n';
      screenshotFailed_ = true;
    }
  }
  held_.clear();
  if (wav_.isOpen()) {
    if (failed) {
      // A WAV is closed as complete only if the run succeeded and the card played something; in
      // the other two cases closeIncomplete() gets the reason.
      wav_.closeIncomplete(*failed);
    } else if (wav_.dataBytes() == 0) {
      const bool noCard = machine_.config().card.model == pc::CardModel::none;
      const std::string why = noCard ? "no sound card is fitted (--card=none)"
                                     : "the card played no sound (-NOSOUND, or no card answered)";
      // With no card and no earlier file, open() has already said so, and the line is not
      // repeated.
      if (!noCard && !wav_.replacesFile()) messages_.note() << "--wav=" << options_.wavFile << ": " << why << '\n';
      wav_.closeIncomplete(why);
    } else {
      wav_.close();
    }
  }
  const bool noCard = machine_.config().card.model == pc::CardModel::none;
  if (audioFile_->isOpen() && noCard && audioFile_->replacesFile()) {
    // Silence of no card at all is nothing to put in place of a file.
    audioFile_->abandon();
    audioFailed_ = true;
    messages_.note() << "--audio=" << options_.audioFile
                     << ": no sound card is fitted (--card=none); nothing was recorded, and the file that was there "
                        "is as it was\n";
  }
  // The failure of the run goes before the missing card as the reason. With neither, finishAudio()
  // gets no reason and takes a failure for a failed write.
  if (audioFile_->isOpen())
    finishAudio(end, failed ? failed : noCard ? std::optional<std::string>("no sound card is fitted (--card=none)")
                                              : std::nullopt);
  if (soundCapture_->isOpen()) stopSoundRecording(end);
  // As the recording is open, the toggle closes it and announces its length.
  if (cardCapture_.isOpen()) toggleCardRecording();
  // A video still waiting for its first frame is dropped, so that its event cannot start a
  // recording after the end.
  if (videoCaptureStart_) {
    machine_.events().cancel(*videoCaptureStart_);
    videoCaptureStart_.reset();
  }
  const pc::Tick tail = abandoned ? 0 : kVideoTail;
  // Only the option's video is given the failure of the run; one the user started by hand is
  // finished as it is.
  finishVideo(*videoFile_, end, tail, false, failed);
  finishVideo(*videoCapture_, end, tail, true);
  if (!options_.framesDir.empty())
    messages_.note() << framesWritten_ << " frames (" << Decimals(RefreshHz(options_), 3) << " a second) in "
                     << options_.framesDir << '\n';
}

// Complete after finish(), which still sets several of these flags. Failures of toggled captures
// were noted when they happened and are not among them.
bool Captures::failed() const {
  return wav_.failed() || wavOpenFailed_ || audioFailed_ || framesFailed_ || screenshotFailed_ || videoFailed_;
}

// The frames are the retraces counted, not the PNGs written, which finish() reports; the video
// lines follow in the order in which they were reported.
std::vector<std::string> Captures::statsLines() const {
  std::vector<std::string> lines;
  lines.push_back(std::to_string(framesDrawn_) + " frames drawn at " + Decimals(RefreshHz(options_), 3) + " Hz in " +
                  Decimals(static_cast<double>(machine_.now()) / pc::kSecond, 3) + " s of emulated time");
  lines.insert(lines.end(), videoStats_.begin(), videoStats_.end());
  return lines;
}

}  // namespace host
