/*
 * Runs emulated time at wall-clock pace and feeds the card's sound to the device. start() creates
 * the audio timeline only if the speakers are already open, so openSpeakers() has to come first or
 * the run stays silent. From then on a self-renewing event paces the machine, calls the front end,
 * fills silence and steers the pace, while sound() lays the card's samples on the same timeline.
 * Both paths reuse sound_ as scratch space, clearing it before each use.
 */
#include "host/native/live_clock.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "host/kit/options/units.hpp"

namespace host {

namespace {

// Runs `probe` with the process's standard error sent to /dev/null: sound libraries print their
// failures line by line while a device is probed, and SDL's reason is the one note instead. Used
// before any other thread of ours writes there.
template <class F>
bool Quietly(F&& probe) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  // If /dev/null cannot be opened, the probe still runs, with its messages visible.
  if (null >= 0) {
    ::dup2(null, 2);
    ::close(null);
  }
  const bool ok = probe();
  // Flushed while still redirected, so that buffered complaints do not come out on the restored
  // descriptor.
  std::fflush(stderr);
  if (saved >= 0) {
    ::dup2(saved, 2);
    ::close(saved);
  }
  return ok;
}

}  // namespace

LiveClock::~LiveClock() {
  stop();
  closeSpeakers();
}

bool LiveClock::openSpeakers(const AudioSettings& settings, std::string* why) {
  return Quietly([&] {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (why) *why = SDL_GetError();
      return false;
    }
    sdlAudio_ = true;
    if (audio_.open(settings, why)) return true;
    // A failed open undoes the subsystem's start at once, which leaves closeSpeakers() nothing to
    // release.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudio_ = false;
    return false;
  });
}

void LiveClock::start(std::function<void()> onBeat) {
  onBeat_ = std::move(onBeat);
  pacer_.start(machine_.now());
  if (audio_.isOpen()) timeline_.emplace(audio_.deviceRate(), machine_.now());
  lastSteer_ = Pacer::Clock::now();
  scheduleBeat(machine_.now() + kBeat);
}

void LiveClock::stop() {
  if (beat_) machine_.events().cancel(*beat_);
  beat_.reset();
}

void LiveClock::pause() { audio_.pause(true); }

void LiveClock::resume() {
  // A fresh anchor keeps the pause from counting as lateness, which the emulation would otherwise
  // race to make up when it is within kLongestStall.
  pacer_.start(machine_.now());
  // Otherwise the whole pause would weigh the next error in steer()'s integral.
  lastSteer_ = Pacer::Clock::now();
  audio_.pause(false);
}

void LiveClock::closeSpeakers(bool playOut) {
  if (!audio_.isOpen() && !sdlAudio_) return;
  // Taken before the close, since stats() reads the device only while it is open and falls back on
  // this copy afterwards.
  last_ = stats();
  // The wait is reckoned from the target fill, not the measured one: 2048 + 512 frames at 48000 Hz
  // give about 53 ms.
  if (playOut && audio_.isOpen())
    std::this_thread::sleep_for(std::chrono::duration<double>(
        static_cast<double>(audio_.targetFrames() + audio_.deviceBufferFrames()) / audio_.deviceRate()));
  audio_.close();
  if (sdlAudio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sdlAudio_ = false;
}

void LiveClock::scheduleBeat(pc::Tick at) {
  beat_ = machine_.events().schedule(at, [this, at] {
    // The next beat is booked before this one runs, so a stop() from within onBeat_ cancels it.
    // Counting from `at` rather than from the present keeps late beats from adding up.
    scheduleBeat(at + kBeat);
    beat();
  });
}

void LiveClock::beat() {
  const pc::Tick now = machine_.now();
  pacer_.waitFor(now);
  if (onBeat_) onBeat_();
  if (timeline_) {
    sound_.clear();
    timeline_->idle(now, sound_);
    // Two floats make one stereo frame, so 960 floats are handed over as 480 frames.
    audio_.write(sound_.data(), sound_.size() / 2);
    steer(now);
  }
}

void LiveClock::sound(const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
  const pc::Tick now = machine_.now();
  // Waits before looking for a timeline, so that a run without speakers is paced too.
  pacer_.waitFor(now);
  if (!timeline_) return;
  sound_.clear();
  // The mixer's volumes change seldom; they are read again every few milliseconds.
  if (now - gainAt_ >= 5 * pc::kMillisecond) {
    // gainAt_ starts one second below zero, so a first sound at tick 0 already reads the volumes.
    gain_ = CardOutputGain(machine_);
    gainAt_ = now;
  }
  timeline_->add(samples, bytes, channels, rate, gain_, now, sound_);
  audio_.write(sound_.data(), sound_.size() / 2);
}

pc::HostHooks LiveClock::hooks() {
  pc::HostHooks h;
  // The hooks hold a bare `this`: the clock must outlive their use.
  h.onPoint = [this] { point(); };
  h.pointInterval = kBeat;
  h.onAudio = [this](const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
    sound(samples, bytes, channels, rate);
  };
  return h;
}

// A proportional and an integral term, so that the fill settles on its target rather than beside it.
void LiveClock::steer(pc::Tick now) {
  const auto wall = Pacer::Clock::now();
  const double seconds = std::chrono::duration<double>(wall - lastSteer_).count();
  // Beats come far more often than this; lastSteer_ stays put on the early returns, so the time
  // adds up until a tenth of a second has passed.
  if (seconds < 0.1) return;
  lastSteer_ = wall;
  const double target = static_cast<double>(audio_.targetFrames());
  if (target <= 0) return;
  // Positive when the buffer is too full, which slows the emulation so that it makes less sound. A
  // fill of 1200 against a target of 1000 gives 0.2, and a proportional part of 0.002, or 0.2%
  // slower.
  const double error = (audio_.recentFillFrames() - target) / target;
  constexpr double kProportional = 0.01, kIntegral = 0.001;
  // Held within 0.02 / 0.001 = 20 either way, so that the integral term alone cannot pass
  // kMostSkew and a long one-sided error does not take ages to unwind.
  integral_ = std::clamp(integral_ + error * seconds, -kMostSkew / kIntegral, kMostSkew / kIntegral);
  pacer_.setSkew(std::clamp(kProportional * error + kIntegral * integral_, -kMostSkew, kMostSkew), now);
}

LiveClock::Stats LiveClock::stats() const {
  if (!audio_.isOpen()) {
    Stats s = last_;
    s.skew = pacer_.skew();
    return s;
  }
  Stats s;
  s.deviceRate = audio_.deviceRate();
  s.deviceBufferFrames = audio_.deviceBufferFrames();
  s.latencySeconds = audio_.averageLatencySeconds();
  s.underruns = audio_.underruns();
  s.skew = pacer_.skew();
  return s;
}

std::string LiveClock::statsLine() const {
  const Stats s = stats();
  // The rate stays 0 if no speakers were ever opened; leaving here also keeps it out of the
  // division below.
  if (s.deviceRate <= 0) return "sound: none";
  return "sound: " + std::to_string(s.deviceRate) + " Hz, latency " + Decimals(s.latencySeconds * 1000, 1) +
         " ms (device buffer " + Decimals(s.deviceBufferFrames * 1000.0 / s.deviceRate, 1) + " ms), " +
         std::to_string(s.underruns) + " underruns, clock steered by " + Decimals(s.skew * 100, 3) + "%";
}

}  // namespace host
