// A WAV recording of exactly what the card played: the 8-bit unsigned samples it took from DMA,
// at its rate, mono or interleaved stereo, nothing added or dropped.
//
// A WAV file has one format. When the card changes rate or channels, the part recorded so far is
// finished and kept as "<name>.1.wav" (".2", ... for later changes), and the file itself goes on
// with the new format, so it always ends with the latest part. The header's sizes are brought up
// to date every half second of sound and at close, so a file cut short by a killed program
// still reads as valid. When the disk fills, the recording stops with one note and the file is
// left valid up to the last whole frame that reached it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace host {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates the file (an empty recording); false with the reason when it cannot.
  bool open(const std::filesystem::path& file, std::string* error = nullptr);
  bool isOpen() const { return file_ != nullptr; }
  void write(const std::uint8_t* samples, std::size_t bytes, int channels, int rate);
  // Finishes the header; called by the destructor too.
  void close();

  std::uint64_t dataBytes() const { return dataBytes_; }
  int rate() const { return rate_; }
  int channels() const { return channels_; }
  const std::filesystem::path& path() const { return path_; }
  int parts() const { return partsKept_ + 1; }
  // True once a write failed (a full disk): the recording stopped there, and onNote said so.
  bool failed() const { return failed_; }
  // One line about each format change, for the host to show.
  std::function<void(std::string_view)> onNote;

 private:
  void header(std::uint8_t* out, std::uint64_t dataBytes, std::uint64_t pad) const;
  // `padded`: the pad byte after odd-length data is in the file (only once finished).
  bool writeHeader(bool padded = false);
  void updateSizes();
  // Ends the recording after a failed write, keeping the file valid up to what reached it.
  void fail(int error);
  std::filesystem::path partName(int n) const;

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  int channels_ = 1;
  int rate_ = 22222;
  std::uint64_t dataBytes_ = 0;
  std::uint64_t bytesSinceUpdate_ = 0;
  int partsKept_ = 0;
  bool failed_ = false;
  bool regular_ = true, headerWritten_ = false;
};

}  // namespace host
