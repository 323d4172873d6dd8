// A listening file: what the speakers play (the card's line output, its coupling and fades, the
// speakers' volume), as 16-bit stereo at the file's rate, in the format the name's extension
// asks for: .wav, .flac or .ogg (Vorbis), or WAV on standard output for "-". Frame i is the sound
// at emulated time origin + i / rate, as in a video's sound track; the file ends exactly at the
// end it is given, its last milliseconds faded out. Written as the sound comes, into a temporary
// file beside the target that is renamed into place when complete; a device, a FIFO or standard
// output takes the stream as it comes, and a symbolic link is never replaced. The stream is made
// and written on other threads than the caller's: the card's runs are placed on the emulated
// clock on one (the timeline), then filtered and written as host/native/listening_pipeline.hpp
// says, the same frames as on one thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/kit/files/output_file.hpp"
#include "host/kit/run/sinks.hpp"
#include "host/kit/sound/audio_timeline.hpp"
#include "host/kit/sound/card_gain.hpp"
#include "host/kit/sound/speaker_filter.hpp"
#include "host/native/listening_pipeline.hpp"
#include "host/native/worker_thread.hpp"
#include "platform/clock.hpp"

struct sf_private_tag;

namespace host {

class AudioWriter final : public ListeningFile {
 public:
  static constexpr int kLeastRate = 8000, kMostRate = 192000;
  enum class Format { wav, flac, ogg };

  // The format a name asks for by its extension (case aside; "-", /dev/stdout and /dev/fd/N are
  // WAV); nothing, with the reason, for a name this writer cannot write. Opens nothing: for
  // checking options at start.
  static std::optional<Format> FormatFor(const std::filesystem::path& file, std::string* why = nullptr);

  AudioWriter();
  ~AudioWriter() override;  // an unfinished file is abandoned: the target stays as it was
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Opens the file; the sound starts at emulated time `origin`. False with the reason.
  bool open(const Settings& settings, pc::Tick origin, std::string* why = nullptr) override;
  bool isOpen() const override { return timeline_ != nullptr; }
  const std::filesystem::path& file() const { return settings_.file; }
  int rate() const { return settings_.rate; }
  std::int64_t frames() const override { return frames_; }

  // The card's run of samples that ended at emulated time `now`, as the card hook gives it, with
  // the mixer's gain; and the card's silences (call at interrupt points).
  void sound(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain,
             pc::Tick now) override;
  void idle(pc::Tick now) override;

  // Ends the file at emulated time `end` (no earlier than the last run) and puts it in place.
  // False with the reason when the file could not be written whole, or `incomplete` (why it is
  // not what was asked for) is given: what landed is kept, at the target only where no file was
  // (keptAs() says where; empty when nothing was kept).
  bool finish(pc::Tick end, std::string* why = nullptr, const std::string* incomplete = nullptr) override;
  const std::filesystem::path& keptAs() const override { return kept_; }
  // Drops the file: the target stays as it was (a stream keeps what it took).
  void abandon() override;
  // Whether a file was at the target when it was opened.
  bool replacesFile() const override { return out_ && out_->replacesFile() && !out_->isStream(); }
  // Why the file stopped being written, said once: the first call after it did.
  std::optional<std::string> newFailure() override;

 private:
  struct Virtual;
  // The sound is written in pieces of about this many frames (85 ms at 48 kHz), not a few
  // milliseconds at a time: a piece once this much is out.
  static constexpr std::size_t kBatchFrames = 4096;
  void send();
  void cutPiece();
  // Frames as the stream gives them, to the file (on the pipeline's writing thread).
  void write(const float* stereo, std::size_t frames);
  bool writeStreamHeader();
  void fail(std::string why);

  Settings settings_;
  Format format_ = Format::wav;
  std::unique_ptr<OutputFile> out_;
  std::unique_ptr<Virtual> io_;
  sf_private_tag* sndfile_ = nullptr;
  bool streamWav_ = false;  // WAV to a stream: written here, as libsndfile seeks back
  // The members each thread works on apart, a cache line or more from the others' (the
  // emulation's thread asks isOpen() at every interrupt point).
  std::unique_ptr<AudioTimeline> timeline_;  // used on the line's thread
  alignas(64) SpeakerFilter speakers_;       // the writing thread's
  std::vector<float> sound_, scratch_;
  std::vector<std::int16_t> pcm_;
  std::atomic<std::int64_t> frames_ = 0;
  alignas(64) std::int64_t cutAt_ = 0;  // the line's: frames out when the last piece was cut
  mutable std::mutex failureMutex_;  // the writing thread fails, the caller asks
  std::optional<std::string> failure_;
  std::atomic<bool> failed_ = false;  // failure_ is set
  // What the card gave, in order, not yet handed to the line's thread: runs (their bytes in
  // eventBytes_) and silences (no bytes).
  struct Event {
    pc::Tick now;
    std::size_t bytes;
    int channels, cardRate;
    StereoGain gain;
  };
  static constexpr std::size_t kEventsAtOnce = 4096, kEventBytesAtOnce = 1 << 16, kMostEventsWaiting = 16;
  void postEvents();
  alignas(64) std::vector<Event> events_;  // the emulation's
  std::vector<std::uint8_t> eventBytes_;
  std::optional<pc::Tick> lastRun_;  // of the card's last run given
  // Last, so that they stop first: their threads work through the members above, the line's
  // (the timeline, the cuts) before the pipeline's.
  std::unique_ptr<ListeningPipeline> pipeline_;
  std::unique_ptr<WorkerThread> line_;
  std::filesystem::path kept_;
  bool failureSaid_ = false;
};

}  // namespace host
