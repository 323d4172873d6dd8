#include "host/kit/files/wav_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {
constexpr std::uint32_t kHeaderBytes = 44;
// The largest data chunk whose RIFF size (36 + data + pad) still fits in 32 bits.
constexpr std::uint64_t kMaxData = 0xFFFFFFFFull - 37;
// What is gathered before it goes to the file: a few calls' worth, not a second.
constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::string Format(int rate, int channels) {
  return std::to_string(rate) + " Hz " + (channels == 2 ? "stereo" : "mono");
}
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}
}  // namespace

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::filesystem::path& file, std::string* error, const OutputOptions& options) {
  close();
  path_ = file;
  channels_ = 1;
  rate_ = 22222;
  dataBytes_ = bytesSinceUpdate_ = 0;
  failed_ = streamHeaderWritten_ = false;
  buffer_.clear();
  std::string why;
  if (!out_.open(file, &why, options)) {
    if (error) *error = why;
    return false;
  }
  // A file gets its header now and again whenever the sizes change; a stream only before its
  // first sample, when the format is known.
  if (!out_.isStream() && !writeHeader()) {
    if (error) *error = std::strerror(errno);
    out_.abandon();
    return false;
  }
  return true;
}

void WavWriter::header(std::uint8_t* h, std::uint64_t dataBytes, std::uint64_t pad) const {
  const bool unknown = out_.isStream() && dataBytes > 0;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, unknown ? kUnknownSize : static_cast<std::uint32_t>(36 + dataBytes + pad));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, static_cast<std::uint16_t>(channels_));
  Put32(h + 24, static_cast<std::uint32_t>(rate_));
  Put32(h + 28, static_cast<std::uint32_t>(rate_ * channels_));  // bytes per second
  Put16(h + 32, static_cast<std::uint16_t>(channels_));          // bytes per frame
  Put16(h + 34, 8);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, unknown ? kUnknownSize : static_cast<std::uint32_t>(dataBytes));
}

bool WavWriter::writeHeader(bool padded) {
  std::uint8_t h[kHeaderBytes];
  header(h, dataBytes_, padded ? (dataBytes_ & 1) : 0);
  if (out_.isStream()) return out_.write(h, sizeof h);
  return out_.written() < kHeaderBytes ? out_.write(h, sizeof h) : out_.writeAt(h, sizeof h, 0);
}

bool WavWriter::flush() {
  if (buffer_.empty()) return true;
  const bool ok = out_.write(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

void WavWriter::write(const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
  if (!isOpen() || bytes == 0 || channels < 1 || rate < 1) return;
  if (channels != channels_ || rate != rate_) {
    if (dataBytes_ > 0) {
      note(path_.string() + ": the card changed from " + Format(rate_, channels_) + " to " + Format(rate, channels) +
           "; a WAV file has one format, so the recording ends there, after " +
           SecondsText(static_cast<double>(dataBytes_) / (rate_ * channels_)) + " s");
      finish();
      return;
    }
    channels_ = channels;
    rate_ = rate;
  }
  if (out_.isStream() && !streamHeaderWritten_) {
    streamHeaderWritten_ = true;
    std::uint8_t h[kHeaderBytes];
    header(h, 1, 0);  // any data: the sizes are unknown
    buffer_.insert(buffer_.end(), h, h + sizeof h);
  }
  // Beyond 4 GiB a WAV header cannot count the data; the rest is not recorded.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kMaxData - dataBytes_));
  buffer_.insert(buffer_.end(), samples, samples + room);
  dataBytes_ += room;
  bytesSinceUpdate_ += room;
  const bool update = bytesSinceUpdate_ >= static_cast<std::uint64_t>(rate_ * channels_) / 2;
  if (buffer_.size() >= kBufferBytes || update) {
    if (!flush()) return fail(errno);
  }
  if (update) {
    bytesSinceUpdate_ = 0;
    if (!out_.isStream() && !writeHeader()) return fail(errno);
  }
}

void WavWriter::fail(int error) {
  failed_ = true;
  buffer_.clear();
  std::string what = path_.string() + ": cannot write (" + std::strerror(error) + "); the recording stops there";
  if (out_.isStream()) {
    out_.commit();
    return note(what);
  }
  // The file is cut to the whole frames that landed (an even count of bytes, so no pad byte is
  // needed) and its header made to count them, so that it is a valid recording up to there.
  bool valid = out_.written() >= kHeaderBytes;
  if (valid) {
    dataBytes_ = std::min(dataBytes_, out_.written() - kHeaderBytes) & ~std::uint64_t{1};
    valid = out_.cutTo(kHeaderBytes + dataBytes_) && writeHeader();
  }
  std::string why;
  std::filesystem::path kept;
  const std::string seconds = SecondsText(static_cast<double>(dataBytes_) / (rate_ * channels_));
  if (valid && out_.keepIncomplete(&kept, &why)) {
    if (kept == path_)
      what += " and the file holds its first " + seconds + " s as a valid WAV";
    else
      what += "; the file that was there is as it was, and the first " + seconds + " s are in " + kept.string() +
              " as a valid WAV";
  } else {
    out_.abandon();
    dataBytes_ = 0;
    what += " and nothing of it is kept" + (why.empty() ? "" : " (" + why + ")");
  }
  note(what);
}

void WavWriter::finish(const std::string* incomplete) {
  if (!isOpen()) return;
  if (!flush()) return fail(errno);
  if (out_.isStream()) {
    // Nothing played: the header was never sent, and now its sizes are known.
    if (!streamHeaderWritten_ && !writeHeader()) return fail(errno);
  } else {
    // Chunks are word-aligned; the pad is not data.
    const std::uint8_t pad = 0x80;
    if ((dataBytes_ & 1) && !out_.write(&pad, 1)) return fail(errno);
    if (!writeHeader(true)) return fail(errno);
  }
  std::string why;
  if (!put(incomplete, &why)) {
    failed_ = true;
    note(path_.string() + ": " + why);
  }
}

bool WavWriter::put(const std::string* incomplete, std::string* why) {
  if (!incomplete) return out_.commit(why);
  failed_ = true;
  const bool replaces = out_.replacesFile() && !out_.isStream();
  if (replaces && dataBytes_ == 0) {
    out_.abandon();
    note(path_.string() + ": " + *incomplete + "; nothing was recorded, and the file that was there is as it was");
    return true;
  }
  std::filesystem::path kept;
  if (!out_.keepIncomplete(&kept, why)) return false;
  if (kept != path_)
    note(path_.string() + ": " + *incomplete + "; the file that was there is as it was, and what was recorded (" +
         SecondsText(static_cast<double>(dataBytes_) / (rate_ * channels_)) + " s) is in " + kept.string());
  return true;
}

void WavWriter::close() { finish(); }

void WavWriter::closeIncomplete(const std::string& why) { finish(&why); }

void WavWriter::abandon() {
  buffer_.clear();
  out_.abandon();
}

}  // namespace host
