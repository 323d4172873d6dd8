/*
 * Carries the card's sound from the emulation's thread into a file or stream in stages. sound()
 * and idle() queue runs and silences, postEvents() hands them in bulk to the worker line_, which
 * places them on the timeline, and the pipeline calls write() back to convert and encode the
 * frames. open() builds line_ last, and finish() and abandon() stop it first, so that work in hand
 * still finds the next stage alive. A failed write is kept under failureMutex_, makes later writes
 * return at once and decides in finish() what becomes of the file.
 */
#include "host/native/audio_writer.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace host {

namespace {
// Least significant byte first, whatever the host's byte order: 48000 (0x0000BB80) is stored as 80
// BB 00 00.
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::string Errno() { return std::strerror(errno); }
}  // namespace

// libsndfile's view of the output: a file it may seek about in (to finish its header), or a
// stream it may only append to.
struct AudioWriter::Virtual {
  OutputFile* out = nullptr;
  sf_count_t pos = 0;
  // errno of the last failed write, 0 while there is none: Write can only give libsndfile a short
  // count, so the reason is kept here.
  int error = 0;

  static sf_count_t Length(void* self) { return static_cast<sf_count_t>(static_cast<Virtual*>(self)->out->written()); }
  static sf_count_t Tell(void* self) { return static_cast<Virtual*>(self)->pos; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
    auto* v = static_cast<Virtual*>(self);
    const auto end = static_cast<sf_count_t>(v->out->written());
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? v->pos + offset : end + offset;
    // A stream has one legal position, its end. A file takes 0 to its end inclusive: with 1000
    // bytes written, SEEK_END with -1000 gives 0, while +1 gives -1 and leaves pos alone.
    if (to < 0 || to > end || (v->out->isStream() && to != end)) return -1;
    v->pos = to;
    return to;
  }
  static sf_count_t Read(void* ptr, sf_count_t count, void* self) {
    auto* v = static_cast<Virtual*>(self);
    if (v->out->isStream()) return 0;
    const ssize_t got = ::pread(v->out->fd(), ptr, static_cast<std::size_t>(count), v->pos);
    if (got <= 0) return 0;
    v->pos += got;
    return got;
  }
  static sf_count_t Write(const void* ptr, sf_count_t count, void* self) {
    auto* v = static_cast<Virtual*>(self);
    const auto* bytes = static_cast<const std::uint8_t*>(ptr);
    const auto end = static_cast<sf_count_t>(v->out->written());
    sf_count_t done = 0;
    // What lies before the end is overwritten and the rest appended: with 44 bytes written, 10
    // bytes at position 40 become 4 over the old ones and 6 added.
    if (v->pos < end) {
      // A header written again over what is there.
      const sf_count_t within = std::min(count, end - v->pos);
      if (!v->out->writeAt(bytes, static_cast<std::size_t>(within), static_cast<std::uint64_t>(v->pos))) {
        v->error = errno;
        return 0;
      }
      done = within;
    }
    if (done < count && !v->out->write(bytes + done, static_cast<std::size_t>(count - done))) {
      v->error = errno;
      return done;
    }
    v->pos += count;
    return count;
  }
};

std::optional<AudioWriter::Format> AudioWriter::FormatFor(const std::filesystem::path& file, std::string* why) {
  // Standard output and the other descriptors by name take a WAV stream.
  if (NamedDescriptor(file)) return Format::wav;
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".wav") return Format::wav;
  if (ext == ".flac") return Format::flac;
  if (ext == ".ogg" || ext == ".oga") return Format::ogg;
  if (why) *why = "the file's name must end in .wav, .flac or .ogg (or be - for a WAV on standard output)";
  return std::nullopt;
}

AudioWriter::AudioWriter() = default;

// The line stops first because its tasks cut pieces on the pipeline, then the pipeline because its
// writing uses sndfile_. Closing may still write through io_ and out_, which outlive this body as
// members.
AudioWriter::~AudioWriter() {
  line_.reset();
  pipeline_.reset();
  if (sndfile_) sf_close(sndfile_);
}

// The first reason stays; later ones are usually its consequences and are dropped.
void AudioWriter::fail(std::string why) {
  std::lock_guard lock(failureMutex_);
  if (!failure_) failure_ = std::move(why);
  failed_ = true;
}

// The relaxed look at failed_ spares the lock while all is well. Seeing the flag late only delays
// the answer to a later call, since the reason itself is read under the mutex.
std::optional<std::string> AudioWriter::newFailure() {
  if (!failed_.load(std::memory_order_relaxed)) return std::nullopt;  // asked at every interrupt point
  std::lock_guard lock(failureMutex_);
  if (!failure_ || failureSaid_) return std::nullopt;
  failureSaid_ = true;
  return failure_;
}

// The 44 bytes are 12 of RIFF, 24 of format chunk and 8 of data chunk header; the samples follow
// directly.
bool AudioWriter::writeStreamHeader() {
  // A stream cannot be gone back over: the lengths say "to the end", as streaming writers do.
  std::uint8_t h[44];
  const int rate = settings_.rate;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 0xFFFFFFFFu);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);
  Put32(h + 24, static_cast<std::uint32_t>(rate));
  // Bytes per second, at 2 channels of 2 bytes: 48000 Hz gives 192000.
  Put32(h + 28, static_cast<std::uint32_t>(rate * 4));
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, 0xFFFFFFFFu);
  return out_->write(h, sizeof h);
}

bool AudioWriter::open(const Settings& settings, pc::Tick origin, std::string* why) {
  auto say = [&](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (isOpen()) return say("already recording");
  // The name and the rate are checked before the output is opened, so a refusal touches no file.
  const auto format = FormatFor(settings.file, why);
  if (!format) return false;
  if (settings.rate < kLeastRate || settings.rate > kMostRate)
    return say("the rate must be " + std::to_string(kLeastRate) + " to " + std::to_string(kMostRate) + " Hz");
  settings_ = settings;
  format_ = *format;
  frames_ = 0;
  failure_.reset();
  failed_ = false;
  failureSaid_ = false;
  out_ = std::make_unique<OutputFile>();
  if (!out_->open(settings.file, why, OutputOptions{settings.replace})) {
    out_.reset();
    return false;
  }
  streamWav_ = out_->isStream() && format_ == Format::wav;
  if (streamWav_) {
    if (!writeStreamHeader()) {
      // Taken before out_ is reset, as closing may change errno.
      const std::string reason = Errno();
      out_.reset();
      return say(reason);
    }
  } else {
    SF_INFO info{};
    info.samplerate = settings.rate;
    info.channels = 2;
    info.format = format_ == Format::flac  ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                  : format_ == Format::ogg ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
                                           : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    io_ = std::make_unique<Virtual>();
    io_->out = out_.get();
    SF_VIRTUAL_IO vio{&Virtual::Length, &Virtual::Seek, &Virtual::Read, &Virtual::Write, &Virtual::Tell};
    sndfile_ = sf_open_virtual(&vio, SFM_WRITE, &info, io_.get());
    if (!sndfile_) {
      // An error from our own writes says more than libsndfile's general one, so it is preferred.
      const std::string reason = io_->error ? std::strerror(io_->error) : sf_strerror(nullptr);
      out_.reset();
      return say(reason);
    }
    if (format_ == Format::ogg) {
      double quality = 0.6;  // about 190 kbit/s for music at 48 kHz
      sf_command(sndfile_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
  }
  // From here isOpen() is true. The timeline must know its pipeline before line_ exists to run
  // tasks on it.
  timeline_ = std::make_unique<AudioTimeline>(settings.rate, origin);
  speakers_.setup(settings.rate, settings.volumePercent);
  pipeline_ = std::make_unique<ListeningPipeline>(
      settings.rate, [this](const float* stereo, std::size_t frames) { write(stereo, frames); });
  timeline_->deferTo(pipeline_.get());
  cutAt_ = 0;
  events_.clear();
  eventBytes_.clear();
  lastRun_.reset();
  line_ = std::make_unique<WorkerThread>(kMostEventsWaiting);
  return true;
}

void AudioWriter::write(const float* stereo, std::size_t frames) {
  {
    // Held only for the look: fail() below takes the same mutex, which is not recursive.
    std::lock_guard lock(failureMutex_);
    if (failure_) return;
  }
  const std::size_t samples = 2 * frames;
  const auto count = static_cast<sf_count_t>(frames);
  sf_count_t landed = 0;
  if (format_ == Format::ogg) {
    // Vorbis is given floats, so the volume is applied in a copy; the pipeline's frames are const.
    // The other formats go through 16-bit samples.
    scratch_.assign(stereo, stereo + samples);
    speakers_.process(scratch_.data(), frames);
    landed = sf_writef_float(sndfile_, scratch_.data(), count);
  } else {
    pcm_.resize(samples);
    speakers_.toPcm16(stereo, samples, pcm_.data());
    // A stream write counts as all frames or none, whereas libsndfile says how many frames it
    // took.
    landed = streamWav_ ? (out_->write(pcm_.data(), samples * sizeof(std::int16_t)) ? count : 0)
                        : sf_writef_short(sndfile_, pcm_.data(), count);
  }
  frames_ += std::max<sf_count_t>(landed, 0);
  if (landed != count) fail(streamWav_ ? Errno() : io_->error ? std::strerror(io_->error) : sf_strerror(sndfile_));
}

void AudioWriter::send() {
  if (sound_.empty()) return;
  write(sound_.data(), sound_.size() / 2);
  sound_.clear();
}

// A run without bytes is turned away because zero bytes marks a silence in the queue. The samples
// are copied, as the line's thread reads them after this call has returned. The queue is handed
// over at 4096 events or 65536 bytes, whichever comes first.
void AudioWriter::sound(const std::uint8_t* samples, std::size_t bytes, int channels, int cardRate, StereoGain gain,
                        pc::Tick now) {
  if (!timeline_ || bytes == 0) return;
  events_.push_back({now, bytes, channels, cardRate, gain});
  lastRun_ = now;
  eventBytes_.insert(eventBytes_.end(), samples, samples + bytes);
  if (events_.size() >= kEventsAtOnce || eventBytes_.size() >= kEventBytesAtOnce) postEvents();
}

void AudioWriter::postEvents() {
  if (events_.empty()) return;
  // The stream is made on the line's thread from what the card gave, in the order it gave it.
  line_->post([this, events = std::move(events_), bytes = std::move(eventBytes_)] {
    const std::uint8_t* at = bytes.data();
    for (const Event& e : events) {
      if (e.bytes > 0)
        timeline_->add(at, e.bytes, e.channels, e.cardRate, e.gain, e.now, sound_);
      else
        timeline_->idle(e.now, sound_);
      // The runs lie end to end in bytes; a silence moves nothing.
      at += e.bytes;
      cutPiece();
    }
  });
  // Moved-from vectors hold an unspecified state, so they are made anew, with room for a full
  // batch.
  events_ = {};
  eventBytes_ = {};
  events_.reserve(kEventsAtOnce);
  eventBytes_.reserve(kEventBytesAtOnce);
}

// Called after each event, so pieces end where events do, however the events were grouped for
// posting. With 4096 frames to a piece, a cut at 4150 puts the next at 8246 or later.
void AudioWriter::cutPiece() {
  // A piece of the file once this much is out, wherever the stream is made.
  if (timeline_->framesOut() - cutAt_ < static_cast<std::int64_t>(kBatchFrames)) return;
  cutAt_ = timeline_->framesOut();
  pipeline_->cut();
}

// Silences that would not alter the timeline since the last run are not queued, which keeps
// frequent calls cheap.
void AudioWriter::idle(pc::Tick now) {
  if (!timeline_ || (lastRun_ && AudioTimeline::IdleChangesNothing(*lastRun_, now))) return;
  events_.push_back({now, 0, 0, 0, {}});
  if (events_.size() >= kEventsAtOnce) postEvents();
}

// The file is closed in libsndfile before out_ is abandoned, because closing may still write
// through it.
void AudioWriter::abandon() {
  line_.reset();
  pipeline_.reset();
  if (sndfile_) sf_close(sndfile_);
  sndfile_ = nullptr;
  timeline_.reset();
  if (out_) out_->abandon();
  out_.reset();
  kept_.clear();
}

// Each stage is emptied before the next is stopped: queued events, the timeline's end, then the
// pipeline's writing. Only after that is the file closed and its fate settled. Without an open
// file it succeeds and does nothing.
bool AudioWriter::finish(pc::Tick end, std::string* why, const std::string* incomplete) {
  kept_.clear();
  if (!timeline_) return true;
  postEvents();
  line_->post([this, end] { timeline_->finish(end, sound_); });
  line_.reset();      // once the stream is made
  send();
  pipeline_.reset();  // once all is written
  timeline_.reset();
  if (sndfile_) {
    // failure_ can be read without the lock here, since the threads that write have been stopped.
    if (sf_close(sndfile_) != 0 && !failure_)
      fail(io_->error ? std::strerror(io_->error) : "the file could not be completed");
    sndfile_ = nullptr;
  }
  // An earlier write error keeps its place as the reason; this one counts only if there was none.
  if (incomplete) fail(*incomplete);
  std::string commitWhy;
  // Three ends: a whole file is committed; a failed one with no frames is dropped if a file was
  // already there; otherwise what landed is kept as incomplete, and trouble in keeping it is added
  // to the reason.
  if (!failure_) {
    if (out_->commit(&commitWhy))
      kept_ = settings_.file;
    else
      fail(commitWhy);
  } else if (frames_ == 0 && out_->replacesFile() && !out_->isStream()) {
    out_->abandon();  // nothing to keep beside the file that was there
  } else if (!out_->keepIncomplete(&kept_, &commitWhy)) {
    *failure_ += "; " + commitWhy;
  }
  out_.reset();
  if (failure_ && why) *why = *failure_;
  return !failure_;
}

}  // namespace host
