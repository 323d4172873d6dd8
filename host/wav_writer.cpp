/*
 * Records 8-bit PCM sound to a WAV file whose header keeps pace with the recording. A header goes
 * in first, samples are appended behind it, and about every half second of sound the header is
 * rewritten with the sizes so far. A change of channels or rate closes the file, moves it to a
 * numbered name and starts again at the first path, since one header describes one format. A null
 * file_ means that nothing is open, and samples are then ignored.
 */
#include "host/wav_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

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
  file_ = std::fopen(file.c_str(), "wb");
  if (!file_) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  dataBytes_ = bytesSinceUpdate_ = 0;
  partsKept_ = 0;
  writeHeader();
  std::fflush(file_);
  return true;
}

// Both sizes come from dataBytes_: with 5 data bytes and their pad, the RIFF size is 36 + 5 + 1 =
// 42 while the data size stays 5. The position is left at the end of the file, so that the next
// samples append.
void WavWriter::writeHeader(bool padded) {
  std::uint8_t h[kHeaderBytes];
  const std::uint64_t pad = padded ? (dataBytes_ & 1) : 0;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, static_cast<std::uint32_t>(36 + dataBytes_ + pad));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, static_cast<std::uint16_t>(channels_));
  Put32(h + 24, static_cast<std::uint32_t>(rate_));
  Put32(h + 28, static_cast<std::uint32_t>(rate_ * channels_));  // bytes per second
  Put16(h + 32, static_cast<std::uint16_t>(channels_));          // bytes per frame
  Put16(h + 34, 8);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, static_cast<std::uint32_t>(dataBytes_));
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file_);
  std::fseek(file_, 0, SEEK_END);
}

void WavWriter::updateSizes() {
  writeHeader();
  std::fflush(file_);
  bytesSinceUpdate_ = 0;
}

// For "out.wav" and n = 1 this is "out.1.wav" in the same directory.
std::filesystem::path WavWriter::partName(int n) const {
  std::filesystem::path p = path_;
  p.replace_filename(path_.stem().string() + "." + std::to_string(n) + path_.extension().string());
  return p;
}

void WavWriter::write(const std::uint8_t* samples, std::size_t bytes, int channels, int rate) {
  if (!file_ || bytes == 0 || channels < 1 || rate < 1) return;
  if (channels != channels_ || rate != rate_) {
    // Before the first sample there is no sound to keep, so the header alone is rewritten in place
    // with the new format.
    if (dataBytes_ > 0) {
      close();
      const std::filesystem::path kept = partName(++partsKept_);
      std::error_code ec;
      std::filesystem::rename(path_, kept, ec);
      file_ = std::fopen(path_.c_str(), "wb");
      if (onNote)
        onNote("--wav: the card changed to " + std::to_string(rate) + " Hz " + (channels == 2 ? "stereo" : "mono") +
               (ec ? "; the part before is lost (" + ec.message() + ")" : "; the part before is kept in " + kept.string()));
      if (!file_) return;
      dataBytes_ = bytesSinceUpdate_ = 0;
    }
    channels_ = channels;
    rate_ = rate;
    writeHeader();
  }
  // Beyond 4 GiB a WAV header cannot count the data; the rest is not recorded.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kMaxData - dataBytes_));
  std::fwrite(samples, 1, room, file_);
  dataBytes_ += room;
  bytesSinceUpdate_ += room;
  // A sample is one byte, so rate_ * channels_ is a second of sound: 22050 Hz mono updates after
  // 11025 bytes.
  if (bytesSinceUpdate_ >= static_cast<std::uint64_t>(rate_ * channels_) / 2) updateSizes();
}

void WavWriter::close() {
  if (!file_) return;
  std::fseek(file_, 0, SEEK_END);
  if (dataBytes_ & 1) std::fputc(0x80, file_);  // chunks are word-aligned; the pad is not data
  writeHeader(true);
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace host
