// The live clock: emulated time on the wall clock, and the card's sound through the speakers in
// step with it. One implementation for every real-time front end (the window, velmor playing
// live). It paces the emulation at interrupt points, lays the card's runs on the audio timeline
// and hands them to the sound device, fills the card's silences, and steers the pace by at most
// 2% so that the speakers' buffer keeps its set fill: the sound device's clock and the host's are
// never quite the same, and the device's wins.
//
// Everything here runs on the emulation's thread, apart from the device's own callback.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/native/audio_output.hpp"
#include "host/kit/sound/audio_timeline.hpp"
#include "host/native/pacer.hpp"
#include "host/kit/sound/card_gain.hpp"
#include "platform/machine.hpp"

namespace host {

class LiveClock {
 public:
  // The clock's own beat on the emulated clock, so that pacing, the speakers' silence and the
  // front end's input keep their step however long the program's own steps are (one screen
  // copied into video memory is a refresh long).
  static constexpr pc::Tick kBeat = 2 * pc::kMillisecond;
  static constexpr double kMostSkew = 0.02;

  explicit LiveClock(pc::Machine& machine) : machine_(machine) {}
  ~LiveClock();
  LiveClock(const LiveClock&) = delete;
  LiveClock& operator=(const LiveClock&) = delete;

  // Brings up SDL's audio and opens the speakers; false with the reason, and the run then goes
  // on silent, still paced. The sound libraries' own complaints are kept off standard error.
  bool openSpeakers(const AudioSettings& settings, std::string* why);
  bool hasSpeakers() const { return audio_.isOpen(); }

  // Anchors the pace at the machine's present time and starts the beat; `onBeat` runs at each.
  void start(std::function<void()> onBeat = {});
  // The machine outlives the front end: the beat goes with it.
  void stop();
  // The emulated PC waits (velmor's pause): the speakers hold where they are, and resume()
  // takes the pace up again from the machine's present time.
  void pause();
  void resume();
  // Closes the speakers; with `playOut`, after they have played what they still hold.
  void closeSpeakers(bool playOut = false);

  // The hooks of the clock: pacing at interrupt points and the card's sound.
  void point() { pacer_.waitFor(machine_.now()); }
  void sound(const std::uint8_t* samples, std::size_t bytes, int channels, int rate);
  void waitFor(pc::Tick t) { pacer_.waitFor(t); }
  // Hands the clock's waits to `waiter`, letting the emulation run up to `ahead` before wall time
  // (see Pacer::setWaiter).
  void setWaiter(Pacer::Waiter waiter, Pacer::Clock::duration ahead) { pacer_.setWaiter(std::move(waiter), ahead); }
  Pacer::Clock::time_point wallFor(pc::Tick t) const { return pacer_.wallFor(t); }
  pc::HostHooks hooks();

  // For --stats.
  struct Stats {
    int deviceRate = 0, deviceBufferFrames = 0;
    double latencySeconds = 0, skew = 0;
    std::uint64_t underruns = 0;
  };
  Stats stats() const;
  std::string statsLine() const;

 private:
  void beat();
  void scheduleBeat(pc::Tick at);
  void steer(pc::Tick now);

  pc::Machine& machine_;
  AudioOutput audio_;
  bool sdlAudio_ = false;
  Pacer pacer_;
  std::optional<AudioTimeline> timeline_;
  std::vector<float> sound_;
  StereoGain gain_;
  pc::Tick gainAt_ = -pc::kSecond;
  std::function<void()> onBeat_;
  std::optional<pc::EventQueue::Handle> beat_;
  Pacer::Clock::time_point lastSteer_{};
  double integral_ = 0;
  Stats last_;
};

}  // namespace host
