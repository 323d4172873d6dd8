// A recording of the emulated PC as a video with sound. Picture n is the frame the monitor shows
// from the start of emulated frame first + n, at video time n / refresh rate; sound frame i is the
// card's output at emulated time (start of that first frame) + i / 48000, through the same
// speaker filter as the live sound. Both counts come from emulated time alone, so sound and
// pictures are in step to the sample whatever the speed of the run or of the encoder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/run/sinks.hpp"
#include "host/native/video_encoder.hpp"
#include "host/kit/sound/audio_timeline.hpp"
#include "host/kit/options/options.hpp"
#include "host/kit/sound/speaker_filter.hpp"
#include "platform/vga.hpp"

namespace host {

class VideoCapture final : public VideoRecording {
 public:
  // The video's frame rate for this display timing, as a reduced fraction.
  static std::pair<std::int64_t, std::int64_t> FrameRate(const pc::Vga::Timing& timing);

  // Starts the encoder (returns at once; ffmpeg starts on the encoder's thread); the video begins
  // with emulated frame `firstFrame`. False only when the file cannot be written at all.
  bool start(const Settings& settings, const pc::Vga& vga, std::int64_t firstFrame, std::string* error) override;
  bool active() const override { return encoder_ != nullptr; }
  const std::filesystem::path& file() const override { return settings_.file; }
  pc::Tick origin() const;

  // The picture scanned out at the retrace of emulated frame `frame`.
  void frameShown(std::int64_t frame, const std::uint32_t* pixels, int width, int height) override;
  // The card's run of samples that ended at `now`, and the card's silences.
  void sound(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, StereoGain gain,
             pc::Tick now) override;
  void idle(pc::Tick now) override;

  // Ends the video at emulated time `end` (the frame in progress shows `pixels`), then adds
  // `tail` of that picture in silence, and returns at once: the encoder finishes the file on its
  // own thread, and finished() gives the result. A new video may start at once.
  // With `incomplete` (why the video is not what was asked for), a file that was at the target
  // stays as it was and the video goes beside it.
  void stop(pc::Tick end, const std::uint32_t* pixels, int width, int height, pc::Tick tail,
            std::optional<std::string> incomplete = std::nullopt) override;
  // The stopped videos whose files are done, oldest first; with `wait`, all of them, waiting.
  std::vector<Result> finished(bool wait = false) override;
  // stop() and wait for that video's file; false with the reason when it is not whole.
  bool finish(pc::Tick end, const std::uint32_t* pixels, int width, int height, pc::Tick tail, std::string* error);
  // Whether any video of this capture failed, during its run or at its end.
  bool failed() const { return failed_; }

  std::int64_t pictures() const { return pictures_; }
  std::int64_t soundFrames() const { return soundFrames_; }
  // Why the recording stopped early, said once: the first call after it did. (Its stats and the
  // result of stop() come as usual.)
  std::optional<std::string> newFailure() override;

 private:
  void sendSound();

  Settings settings_;
  const pc::Vga* vga_ = nullptr;
  std::int64_t first_ = 0;
  std::unique_ptr<VideoEncoder> encoder_;
  std::optional<AudioTimeline> timeline_;
  SpeakerFilter filter_;
  std::vector<float> sound_;
  std::int64_t pictures_ = 0, soundFrames_ = 0;
  bool failureSaid_ = false, failed_ = false;
  struct Stopped {
    std::unique_ptr<VideoEncoder> encoder;
    Result result;
  };
  std::vector<Stopped> stopped_;
};

}  // namespace host
