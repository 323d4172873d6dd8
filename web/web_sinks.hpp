// The page's sinks: where what a run shows, plays, writes and says goes in a browser. Files (the
// WAV of the card's bytes, the PNGs) are the kit's writers' into the page's file system, where
// the page takes them; frames go to the page's screen as RGBA; the speakers' sound, through the
// native programs' path (the card's line out on the emulated clock, then the speakers), to the
// page's audio, or as 16-bit PCM for a rendering; text to the page's console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <streambuf>
#include <vector>

#include "host/kit/run/sinks.hpp"
#include "host/kit/sound/audio_timeline.hpp"
#include "host/kit/sound/speaker_filter.hpp"
#include "platform/clock.hpp"

namespace web {

// The files a run writes in the browser: PNGs and the WAV of the card's bytes. No listening
// files (their encoder, libsndfile, has no WebAssembly build here; the page encodes a
// rendering's PCM itself) and no videos (their encoder is ffmpeg, a program).
class PageFiles final : public host::FileSinks {
 public:
  bool writePng(const std::filesystem::path& file, const std::uint32_t* pixels, int width, int height, std::string* why,
                const host::PngOptions& options) override;
  std::unique_ptr<host::ListeningFile> listeningFile() override;
  std::unique_ptr<host::VideoRecording> videoRecording() override;
  std::optional<std::string> whyNoVideos() const override;
  host::OutputChecks outputChecks() const override;
};

// The page's console as a stream: what is written reaches the page at once.
class PageConsole final : public std::ostream {
 public:
  PageConsole() : std::ostream(&buffer_) {}

 private:
  struct Buffer final : std::streambuf {
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize bytes) override;
  };
  Buffer buffer_;
};

// The page's screen: each frame as RGBA, with the emulated time it was scanned out at.
class PageScreen {
 public:
  void show(pc::Tick at, const std::vector<std::uint32_t>& pixels, int width, int height);

 private:
  std::vector<std::uint8_t> rgba_;
};

// The speakers' sound for the page from emulated time `origin` on: played live, or rendered as
// 16-bit PCM as a listening file holds it.
class PageSpeakers {
 public:
  enum class Kind { live, rendering };
  void start(Kind kind, int rate, int volumePercent, pc::Tick origin);
  bool started() const { return timeline_.has_value(); }
  // The card's run of samples that ended at emulated time `now`, and its silences.
  void sound(const std::uint8_t* samples, std::size_t bytes, int channels, int rate, host::StereoGain gain,
             pc::Tick now);
  void idle(pc::Tick now);
  // The sound ends at `end`, faded out.
  void finish(pc::Tick end);

 private:
  void hand();

  Kind kind_ = Kind::live;
  std::optional<host::AudioTimeline> timeline_;
  host::SpeakerFilter filter_;
  std::vector<float> speakers_;
  std::vector<std::int16_t> pcm_;
};

}  // namespace web
