#include "web/web_session.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/kit/run/screenshot_due.hpp"
#include "host/kit/run/cp437.hpp"
#include "host/kit/sound/card_gain.hpp"
#include "host/kit/keys/run_keys.hpp"
#include "host/kit/run/velmor_playlist.hpp"
#include "platform/sound_blaster.hpp"
#include "player/control.hpp"
#include "startup/main_block.hpp"
#include "startup/velmor.hpp"

// The page's side of a run (web_imports.js).
extern "C" {
// Emulated time now; returns how far the run may go before it asks again. The page may
// suspend the run here until its audio clock has caught up.
double web_wait(double seconds);
// kind 0: a frame scanned out at `seconds`; kind 1: screenshot number `index` is due.
void web_frame(int kind, double seconds, int index, const std::uint8_t* rgba, int width, int height);
// Interleaved stereo floats for the speakers, at the page's rate.
void web_audio(const float* stereo, int frames);
// A rendering's interleaved 16-bit stereo, as a listening file holds it.
void web_pcm(const std::int16_t* stereo, int frames);
// Console text as UTF-8.
void web_console(const char* text, int bytes);
// velmor's progress, each row (shown 0: take it away), with its line as the terminal shows it.
void web_progress(int shown, int position, int positions, int pattern, int row, int speed, int tempo, int channels,
                  double tenths, double lengthTenths, const char* line);
}

namespace web {

namespace {

struct Stopped {};

// What the browser's sinks can write: no listening files (their encoder, libsndfile, has no
// WebAssembly build here; the page encodes the rendering's PCM itself) and no videos (their
// encoder is ffmpeg, a program).
host::OutputChecks BrowserOutputChecks() {
  host::OutputChecks checks;
  checks.listeningFile = [](const std::filesystem::path&) -> std::optional<std::string> {
    return "the browser keeps no listening files";
  };
  checks.video = [](const std::filesystem::path&) -> std::optional<std::string> {
    return "the browser makes no videos";
  };
  return checks;
}

void HandProgress(const std::optional<VelmorProgress>& p) {
  if (!p) return web_progress(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
  const std::string line = ProgressLine(*p);
  web_progress(1, p->position, p->positions, p->pattern, p->row, p->speed, p->tempo, p->channels,
               static_cast<double>(p->tenths), static_cast<double>(p->lengthTenths), line.c_str());
}

}  // namespace

WebSession::WebSession(RunSettings settings) : settings_(std::move(settings)) {}

void WebSession::press(pc::Keyboard::Key key) {
  if (machine_) machine_->keyboard().press(key);
}

RunOutcome WebSession::run() {
  RunOutcome outcome;
  const bool velmor = settings_.program == Program::velmor;
  line_ = host::ParseCommandLine(settings_.arguments, velmor ? host::Program::velmor : host::Program::mirkalon);
  if (!line_.ok()) {
    outcome.error = line_.error;
    return outcome;
  }
  // The page plays one module a run, taken from the arguments as velmor takes them.
  std::vector<std::string> modules;
  if (velmor) {
    modules = host::velmor::TakeModules(line_.dosArguments);
    if (const auto problem = host::velmor::PlaylistProblem(line_.host, modules, BrowserOutputChecks())) {
      outcome.error = *problem;
      return outcome;
    }
  } else if (const auto problem = host::CheckHostPaths(line_.host, BrowserOutputChecks())) {
    outcome.error = *problem;
    return outcome;
  }
  const bool listening = settings_.speakerRate > 0 && !settings_.render;
  // A rendering of the speakers' sound takes the card's sound in the short runs a listening file
  // takes natively, so that the stream lies on the clock as the file's does.
  pc::MachineConfig config = host::MachineConfigFor(line_, listening || (settings_.render && settings_.speakerRate > 0));
  if (velmor) {
    // Checked and named as the native velmor does, before the PC starts; the page's own file
    // is the PC's, as nothing else writes it meanwhile.
    const std::filesystem::path module = modules.front();
    std::string why;
    const std::optional<host::velmor::ModuleOnPc> onPc = host::velmor::PrepareModule(module, why);
    if (!onPc) {
      outcome.error = module.filename().string() + ": " + why;
      return outcome;
    }
    config.mappedFile = module;
    config.mappedFileName = onPc->dosName;
  }
  wav_.onNote = [this](std::string_view note) { onConsole(line_.host.programName + ": " + std::string(note) + "\n"); };
  recording_ = false;

  machine_.emplace(config);
  pc::Machine& m = *machine_;
  pending_ = line_.host.screenshots;
  std::stable_sort(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  for (pc::Tick t : line_.host.keyAt) m.events().schedule(t, [&m] { m.keyboard().press(host::kScriptedKey); });
  if (line_.host.until) m.events().schedule(*line_.host.until, [] { throw Stopped{}; });
  const pc::Tick firstRetrace = m.vga().retraceAt(0);
  taken_.assign(pending_.size(), false);
  for (std::size_t i = 0; i < pending_.size(); ++i)
    if (host::ScreenshotDue(pending_[i], firstRetrace, line_.host.until))
      m.events().schedule(pending_[i].at, [this, i] { handShot(i); });

  timeline_.reset();
  if (settings_.speakerRate > 0) {
    speakerFilter_.setup(settings_.speakerRate, line_.host.volumePercent);
    if (!settings_.render) timeline_.emplace(settings_.speakerRate, m.now());
  }
  m.hooks.onRetrace = [this] { onRetrace(); };
  m.hooks.onPoint = [this] { onPoint(); };
  m.hooks.pointInterval = pc::kMillisecond;
  m.hooks.onAudio = [this](const std::uint8_t* s, std::size_t n, int channels, int rate) {
    onAudio(s, n, channels, rate);
  };
  m.hooks.onConsoleOutput = [this](std::string_view text) { onConsole(text); };

  budget_ = 0;
  OnPlayerEvent = [this](PlayerEvent event) {
    if (event == PlayerEvent::playbackStarts) startRecording();
  };
  try {
    if (velmor) {
      VelmorSettings player;
      player.module = config.mappedFileName;
      player.loop = line_.host.loop;
      player.trace = line_.host.trace;
      player.progress = settings_.velmorProgress;
      if (settings_.velmorProgress) player.onProgress = [](const std::optional<VelmorProgress>& p) { HandProgress(p); };
      outcome.exitCode = m.run([&player] { VelmorMain(player); });
    } else {
      outcome.exitCode = m.run(MirkalonMain);
    }
  } catch (const Stopped&) {
    outcome.stopped = true;
    outcome.exitCode = -1;
  }
  OnPlayerEvent = nullptr;
  // A PC stopped between two of the card's runs of sound still played what it took until then.
  if (pc::SoundBlaster* card = m.soundBlaster()) card->deliverUpToNow();
  m.hooks = {};
  if (timeline_) {
    // The sound ends where the run did, faded out.
    timeline_->finish(m.now(), speakers_);
    handSound();
    timeline_.reset();
  }
  // After its end the program's last screen stays on the display.
  if (!outcome.stopped) {
    for (std::size_t i = 0; i < pending_.size(); ++i) handShot(i);
    if (listening) handFrame(0, m.now(), 0);
  }
  pending_.clear();
  wav_.close();
  return outcome;
}

void WebSession::startRecording() {
  // A recording is the music, not the card's detection before it: the file is made here.
  recording_ = true;
  if (settings_.render && settings_.speakerRate > 0 && !timeline_) timeline_.emplace(settings_.speakerRate, machine_->now());
  std::string why;
  if (!line_.host.wavFile.empty() && !wav_.isOpen() && !wav_.open(line_.host.wavFile, &why))
    onConsole(line_.host.programName + ": --wav=" + line_.host.wavFile + ": " + why + "\n");
}

void WebSession::handFrame(int kind, pc::Tick at, int index) {
  machine_->vga().render(pixels_, width_, height_);
  rgba_.resize(pixels_.size() * 4);
  for (std::size_t i = 0; i < pixels_.size(); ++i) {
    const std::uint32_t p = pixels_[i];
    rgba_[4 * i] = static_cast<std::uint8_t>(p >> 16);
    rgba_[4 * i + 1] = static_cast<std::uint8_t>(p >> 8);
    rgba_[4 * i + 2] = static_cast<std::uint8_t>(p);
    rgba_[4 * i + 3] = 255;
  }
  web_frame(kind, static_cast<double>(at) / pc::kSecond, index, rgba_.data(), width_, height_);
}

void WebSession::handShot(std::size_t i) {
  if (taken_[i]) return;
  taken_[i] = true;
  handFrame(1, pending_[i].at, static_cast<int>(i));
}

void WebSession::onRetrace() {
  pc::Vga& vga = machine_->vga();
  const std::int64_t k = vga.framesShown() - 1;
  const pc::Tick next = vga.retraceAt(k + 1);
  for (std::size_t i = 0; i < pending_.size(); ++i)
    if (host::ScreenshotDue(pending_[i], next, line_.host.until)) handShot(i);
  if (settings_.speakerRate > 0 && !settings_.render) handFrame(0, vga.retraceAt(k), 0);
}

void WebSession::onPoint() {
  if (stopRequested_) throw Stopped{};
  const pc::Tick now = machine_->now();
  if (timeline_) {
    // The card's silences are sound too: its last level, on time.
    timeline_->idle(now, speakers_);
    handSound();
  }
  if (now < budget_) return;
  const double allowed = web_wait(static_cast<double>(now) / pc::kSecond);
  if (stopRequested_) throw Stopped{};
  budget_ = static_cast<pc::Tick>(std::min(allowed, 1e9) * pc::kSecond);
}

void WebSession::onAudio(const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
  if (recording_ && wav_.isOpen()) wav_.write(samples, bytes, channels, rate);
  if (!timeline_ || bytes == 0) return;
  timeline_->add(samples, bytes, channels, rate, host::CardOutputGain(*machine_), machine_->now(), speakers_);
  handSound();
}

void WebSession::handSound() {
  const std::size_t frames = speakers_.size() / 2;
  if (frames == 0) return;
  if (settings_.render) {
    pcm_.resize(speakers_.size());
    speakerFilter_.toPcm16(speakers_.data(), speakers_.size(), pcm_.data());
    web_pcm(pcm_.data(), static_cast<int>(frames));
  } else {
    speakerFilter_.process(speakers_.data(), frames);
    web_audio(speakers_.data(), static_cast<int>(frames));
  }
  speakers_.clear();
}

void WebSession::onConsole(std::string_view text) {
  const std::string utf8 = host::ConsoleTextToUtf8(text);
  web_console(utf8.data(), static_cast<int>(utf8.size()));
}

}  // namespace web
