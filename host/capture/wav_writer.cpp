#include "host/capture/wav_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {
constexpr std::uint32_t kHeaderBytes = 44;
// The largest data chunk whose RIFF size (36 + data + pad) still fits in 32 bits.
constexpr std::uint64_t kMaxData = 0xFFFFFFFFull - 37;

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::filesystem::path& file, std::string* error) {
  close();
  path_ = file;
  std::error_code ec;
  const bool existed = std::filesystem::exists(file, ec);
  file_ = std::fopen(file.c_str(), "wb");
  if (!file_) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  // A device or a pipe (/dev/null, /dev/stdout) takes the stream as it comes: its header is
  // written once, and it is never renamed or cut.
  regular_ = std::filesystem::is_regular_file(file, ec);
  headerWritten_ = false;
  dataBytes_ = bytesSinceUpdate_ = 0;
  partsKept_ = 0;
  failed_ = false;
  if (!writeHeader() || std::fflush(file_) != 0) {
    if (error) *error = std::strerror(errno);
    std::fclose(file_);
    file_ = nullptr;
    if (regular_ && !existed) std::filesystem::remove(file, ec);
    return false;
  }
  return true;
}

void WavWriter::header(std::uint8_t* h, std::uint64_t dataBytes, std::uint64_t pad) const {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, static_cast<std::uint32_t>(36 + dataBytes + pad));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, static_cast<std::uint16_t>(channels_));
  Put32(h + 24, static_cast<std::uint32_t>(rate_));
  Put32(h + 28, static_cast<std::uint32_t>(rate_ * channels_));  // bytes per second
  Put16(h + 32, static_cast<std::uint16_t>(channels_));          // bytes per frame
  Put16(h + 34, 8);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, static_cast<std::uint32_t>(dataBytes));
}

bool WavWriter::writeHeader(bool padded) {
  if (!regular_ && headerWritten_) return true;
  headerWritten_ = true;
  std::uint8_t h[kHeaderBytes];
  header(h, dataBytes_, padded ? (dataBytes_ & 1) : 0);
  std::fseek(file_, 0, SEEK_SET);
  const bool ok = std::fwrite(h, 1, sizeof h, file_) == sizeof h;
  std::fseek(file_, 0, SEEK_END);
  return ok;
}

void WavWriter::updateSizes() {
  if (!writeHeader() || std::fflush(file_) != 0) return fail(errno);
  bytesSinceUpdate_ = 0;
}

std::filesystem::path WavWriter::partName(int n) const {
  std::filesystem::path p = path_;
  p.replace_filename(path_.stem().string() + "." + std::to_string(n) + path_.extension().string());
  return p;
}

void WavWriter::write(const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
  if (!file_ || bytes == 0 || channels < 1 || rate < 1) return;
  if (channels != channels_ || rate != rate_) {
    if (dataBytes_ > 0 && regular_) {
      close();
      if (failed_) return;  // the part so far could not be finished: the recording ends there
      const std::filesystem::path kept = partName(++partsKept_);
      std::error_code ec;
      std::filesystem::rename(path_, kept, ec);
      file_ = std::fopen(path_.c_str(), "wb");
      if (onNote)
        onNote("--wav: the card changed to " + std::to_string(rate) + " Hz " + (channels == 2 ? "stereo" : "mono") +
               (ec ? "; the part before is lost (" + ec.message() + ")" : "; the part before is kept in " + kept.string()));
      if (!file_) {
        failed_ = true;
        if (onNote) onNote(path_.string() + ": cannot go on recording (" + std::strerror(errno) + ")");
        return;
      }
      dataBytes_ = bytesSinceUpdate_ = 0;
    }
    channels_ = channels;
    rate_ = rate;
    if (!writeHeader()) return fail(errno);
  }
  // Beyond 4 GiB a WAV header cannot count the data; the rest is not recorded.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kMaxData - dataBytes_));
  if (std::fwrite(samples, 1, room, file_) != room) return fail(errno);
  dataBytes_ += room;
  bytesSinceUpdate_ += room;
  if (bytesSinceUpdate_ >= static_cast<std::uint64_t>(rate_ * channels_) / 2) updateSizes();
}

void WavWriter::fail(int error) {
  // What stdio still holds may never land; the file is cut to the whole frames that did (an
  // even count of bytes, so no pad byte is needed) and its header made to count them, so that it
  // stays a valid recording of the sound up to there.
  if (file_) std::fclose(file_);
  file_ = nullptr;
  bool valid = false;
  const int fd = regular_ ? ::open(path_.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kHeaderBytes) {
    const std::uint64_t landed = static_cast<std::uint64_t>(st.st_size) - kHeaderBytes;
    dataBytes_ = std::min(dataBytes_, landed) & ~std::uint64_t{1};
    std::uint8_t h[kHeaderBytes];
    header(h, dataBytes_, 0);
    valid = ::ftruncate(fd, static_cast<off_t>(kHeaderBytes + dataBytes_)) == 0 &&
            ::pwrite(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
  }
  if (fd >= 0 && ::close(fd) != 0) valid = false;
  if (!valid) dataBytes_ = 0;
  failed_ = true;
  const double seconds = static_cast<double>(dataBytes_) / (rate_ * channels_);
  char held[64];
  std::snprintf(held, sizeof held, "%.1f", seconds);
  if (!onNote) return;
  std::string what = path_.string() + ": cannot write (" + std::strerror(error) + "); the recording stops there";
  if (valid) what += std::string(" and the file holds its first ") + held + " s as a valid WAV";
  else if (regular_) what += " and the file is not a valid WAV";
  onNote(what);
}

void WavWriter::close() {
  if (!file_) return;
  std::fseek(file_, 0, SEEK_END);
  // Chunks are word-aligned; the pad is not data.
  if ((dataBytes_ & 1) && std::fputc(0x80, file_) == EOF) return fail(errno);
  if (!writeHeader(true) || std::fflush(file_) != 0) return fail(errno);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) fail(errno);
}

}  // namespace host
