#include "web/web_session.hpp"

#include <algorithm>
#include <filesystem>

#include "host/kit/run/music_watch.hpp"
#include "host/kit/run/velmor_playlist.hpp"
#include "host/kit/run/velmor_screen.hpp"
#include "host/kit/sound/card_gain.hpp"
#include "player/control.hpp"
#include "startup/main_block.hpp"
#include "startup/velmor.hpp"
#include "web/web_imports.hpp"

namespace web {

namespace {

void HandProgress(const std::optional<VelmorProgress>& p) {
  if (!p) return web_progress(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, "");
  const std::string line = ProgressLine(*p);
  web_progress(1, p->position, p->positions, p->pattern, p->row, p->speed, p->tempo, p->channels,
               static_cast<double>(p->tenths), static_cast<double>(p->lengthTenths), p->volume, p->mostVolume,
               p->loop, p->newRow, p->levels.data(), line.c_str());
}

void HandInfo(const VelmorInfo& info) { web_info(host::velmor::InfoJson(info).c_str()); }

}  // namespace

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
  std::optional<std::string> problem;
  if (velmor) {
    modules = host::velmor::TakeModules(line_.dosArguments);
    problem = host::velmor::PlaylistProblem(line_.host, modules, files_.outputChecks());
  } else {
    host::PutInRecordingNames(line_.host, host::IntroMusic(line_.host).value_or("mirkalon.dat").string());
    problem = host::CheckHostPaths(line_.host, files_.outputChecks());
  }
  if (problem) {
    outcome.error = *problem;
    return outcome;
  }
  options_ = velmor ? host::velmor::OptionsFor(line_.host, modules.front()) : line_.host;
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

  session_.reset();
  machine_.emplace(config);
  session_.emplace(*machine_, options_, console_, console_, files_);
  host::Session& session = *session_;
  // The recording is the music, not the card's detection before it: the WAV is made then.
  if (!session.openOutputs(/*soundWaits=*/true)) {
    outcome.exitCode = 2;
    return outcome;
  }
  if (listening) {
    speakers_.start(PageSpeakers::Kind::live, settings_.speakerRate, options_.volumePercent, machine_->now());
    session.captures().renderEveryFrame(true);
  }
  // A rendering of the speakers' sound begins with the music, as a listening file does.
  auto musicStarts = [this] {
    if (settings_.render && settings_.speakerRate > 0 && !speakers_.started())
      speakers_.start(PageSpeakers::Kind::rendering, settings_.speakerRate, options_.volumePercent, machine_->now());
  };
  if (velmor) {
    OnPlayerEvent = [this, musicStarts](PlayerEvent event) {
      if (event != PlayerEvent::playbackStarts) return;
      session_->captures().soundStarts();
      musicStarts();
    };
  } else {
    // The intro's music watched as the native program watches it: the same lines, the same end.
    host::WatchIntroMusic(session.captures(), musicStarts);
  }

  pc::HostHooks hooks;
  hooks.pointInterval = pc::kMillisecond;
  hooks.onPoint = [this] { pace(); };
  if (listening) hooks.onRetrace = [this] { showFrame(); };
  hooks.onAudio = [this](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
    if (speakers_.started())
      speakers_.sound(samples, bytes, channels, rate, host::CardOutputGain(*machine_), machine_->now());
  };
  VelmorSettings player;
  std::function<void()> program = MirkalonMain;
  if (velmor) {
    player.module = config.mappedFileName;
    player.loop = options_.loop;
    player.trace = options_.trace;
    player.progress = settings_.velmorProgress;
    player.levels = settings_.velmorProgress;  // the page's meters
    if (settings_.velmorProgress) player.onProgress = HandProgress;
    if (options_.info) player.onInfo = HandInfo;
    program = [&player] { VelmorMain(player); };
  }
  budget_ = 0;
  const host::RunResult result = session.run(program, hooks);
  OnPlayerEvent = nullptr;
  speakers_.finish(machine_->now());
  if (listening && !result.abandoned) {
    // After its end the program's last screen stays on the display.
    int width = 0, height = 0;
    machine_->vga().render(lastScreen_, width, height);
    screen_.show(machine_->now(), lastScreen_, width, height);
  }
  const int code = session.end(result);
  outcome.stopped = result.abandoned;
  outcome.exitCode = result.abandoned ? -1 : code;
  return outcome;
}

void WebSession::showFrame() {
  int width = 0, height = 0;
  const std::vector<std::uint32_t>& pixels = session_->captures().shownFrame(width, height);
  const pc::Vga& vga = machine_->vga();
  screen_.show(vga.retraceAt(vga.framesShown() - 1), pixels, width, height);
}

void WebSession::pace() {
  // The page's stop says nothing: its user has moved on.
  if (stopRequested_) session_->abandon("");
  speakers_.idle(machine_->now());
  const pc::Tick now = machine_->now();
  if (now < budget_) return;
  const double allowed = web_wait(static_cast<double>(now) / pc::kSecond);
  if (stopRequested_) session_->abandon("");
  budget_ = static_cast<pc::Tick>(std::min(allowed, 1e9) * pc::kSecond);
}

}  // namespace web
