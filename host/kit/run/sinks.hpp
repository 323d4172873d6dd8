// Where the run kit's pictures, listening files and videos leave it: small interfaces that the
// native writers (the kit's PNG writer, libsndfile, ffmpeg) implement as one set of sinks and the
// page as another. The kit decides what is written when; a sink only writes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/options/options.hpp"
#include "host/kit/files/png_writer.hpp"
#include "host/kit/sound/card_gain.hpp"
#include "platform/clock.hpp"
#include "platform/vga.hpp"

namespace host {

// A file of what the speakers play, 16-bit stereo at its rate, frame i at emulated time
// origin + i / rate (see the native one, AudioWriter, for the formats and the safe output).
class ListeningFile {
 public:
  static constexpr int kDefaultRate = 48000;
  struct Settings {
    std::filesystem::path file;  // "-": WAV on standard output
    int rate = kDefaultRate;
    int volumePercent = 100;
    bool replace = true;  // false: a file that exists by then is not replaced, and the file fails
  };
  virtual ~ListeningFile() = default;

  // Opens the file; the sound starts at emulated time `origin`. False with the reason.
  virtual bool open(const Settings& settings, pc::Tick origin, std::string* why = nullptr) = 0;
  virtual bool isOpen() const = 0;
  virtual std::int64_t frames() const = 0;
  // The card's run of samples that ended at emulated time `now`, with the mixer's gain; and the
  // card's silences (called at interrupt points).
  virtual void sound(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain,
                     pc::Tick now) = 0;
  virtual void idle(pc::Tick now) = 0;
  // Ends the file at `end` and puts it in place; false with the reason when it is not whole or
  // `incomplete` is given (what landed is kept where no file was: keptAs()).
  virtual bool finish(pc::Tick end, std::string* why = nullptr, const std::string* incomplete = nullptr) = 0;
  virtual const std::filesystem::path& keptAs() const = 0;
  // Drops the file: the target stays as it was.
  virtual void abandon() = 0;
  // Whether a file was at the target when it was opened.
  virtual bool replacesFile() const = 0;
  // Why the file stopped being written, said once.
  virtual std::optional<std::string> newFailure() = 0;
};

// A video with sound of what the PC showed and played (see the native one, VideoCapture).
class VideoRecording {
 public:
  static constexpr int kSoundRate = 48000;
  struct Settings {
    std::filesystem::path file;
    Size size{1280, 960};
    int volumePercent = 100;
    bool replace = true;
  };
  struct Result {
    std::filesystem::path file;
    std::filesystem::path kept;  // where the video went: `file`, a name beside it, or empty
    std::int64_t pictures = 0, soundFrames = 0;
    bool ok = false;
    std::string why;  // when not ok
  };
  virtual ~VideoRecording() = default;

  // Starts the video with emulated frame `firstFrame`; false only when it cannot be made at all.
  virtual bool start(const Settings& settings, const pc::Vga& vga, std::int64_t firstFrame, std::string* error) = 0;
  virtual bool active() const = 0;
  virtual const std::filesystem::path& file() const = 0;
  // The picture scanned out at the retrace of emulated frame `frame`.
  virtual void frameShown(std::int64_t frame, const std::uint32_t* pixels, int width, int height) = 0;
  virtual void sound(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, StereoGain gain,
                     pc::Tick now) = 0;
  virtual void idle(pc::Tick now) = 0;
  // Ends the video at `end` (the frame in progress shows `pixels`) plus `tail` of that picture;
  // returns at once, finished() gives the result. With `incomplete`, a file that was there stays.
  virtual void stop(pc::Tick end, const std::uint32_t* pixels, int width, int height, pc::Tick tail,
                    std::optional<std::string> incomplete = std::nullopt) = 0;
  // The stopped videos whose files are done, oldest first; with `wait`, all of them, waiting.
  virtual std::vector<Result> finished(bool wait = false) = 0;
  // Why the recording stopped early, said once.
  virtual std::optional<std::string> newFailure() = 0;
};

// For a set of sinks that has no listening files or no videos: ones that are never open, whose
// open or start fails with `why`.
std::unique_ptr<ListeningFile> NoListeningFile(std::string why);
std::unique_ptr<VideoRecording> NoVideoRecording(std::string why);

// One set of sinks: the writers a run's captures go through.
class FileSinks {
 public:
  virtual ~FileSinks() = default;
  // Writes width x height pixels of 0x00RRGGBB as a PNG; false with the reason.
  virtual bool writePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height,
                        std::string* why, const PngOptions& options) = 0;
  virtual std::unique_ptr<ListeningFile> listeningFile() = 0;
  virtual std::unique_ptr<VideoRecording> videoRecording() = 0;
  // Why no video can be made at all here (no encoder), or nothing.
  virtual std::optional<std::string> whyNoVideos() const = 0;
  // What these writers say of the names in the options (their formats).
  virtual OutputChecks outputChecks() const = 0;
};

}  // namespace host
