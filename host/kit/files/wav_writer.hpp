// A WAV recording of exactly what the card played: the 8-bit unsigned samples it took from DMA,
// at its rate, mono or interleaved stereo, nothing added or dropped. One file for the whole run,
// written through an OutputFile: beside the target, put in place when complete.
//
// The file takes the format of the first samples. A WAV file has one format, so when the card
// changes rate or channels after the recording began, the recording ends there with one note and
// the file keeps what came before, whole. The header's sizes are brought up to date every half
// second of sound, so the file being written (the temporary one a killed program leaves) reads as
// valid. When the disk fills, the recording stops with one note and the file is put in place,
// valid up to the last whole frame that reached it. A stream (standard output, a pipe, a device)
// cannot be gone back to: its header, written before the first sample, gives the largest sizes
// a WAV can hold (0xFFFFFFFF), as streaming tools do, which readers take as "to the end".
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/kit/files/output_file.hpp"

namespace host {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Starts a recording into `file`; false with the reason when it cannot.
  bool open(const std::filesystem::path& file, std::string* error = nullptr, const OutputOptions& options = {});
  // Recording: opened, and not yet closed, abandoned or ended by a failure or a format change.
  bool isOpen() const { return out_.isOpen(); }
  void write(const std::uint8_t* samples, std::size_t bytes, int channels, int rate);
  // Finishes the file and puts it in place; called by the destructor too.
  void close();
  // Finishes a recording that is not what was asked for (`why`: the program failed, nothing
  // played): a file that was at the target stays as it was, with what was recorded beside it
  // under a new name, said in one note; where no file was, it goes to the target as close() does.
  // An empty recording is not kept beside a file. Counts as failed().
  void closeIncomplete(const std::string& why);
  // Drops the recording: the target stays as it was (a stream keeps what it took).
  void abandon();

  std::uint64_t dataBytes() const { return dataBytes_; }
  int rate() const { return rate_; }
  int channels() const { return channels_; }
  const std::filesystem::path& path() const { return path_; }
  // Whether a file was at the target when the recording began.
  bool replacesFile() const { return out_.replacesFile(); }
  // The file being written while recording into a file ("" for a stream).
  const std::filesystem::path& temporary() const { return out_.temporary(); }
  // True once a write or the final rename failed: the recording stopped there, and onNote said so.
  bool failed() const { return failed_; }
  // One line about each thing that ended the recording early, for the host to show.
  std::function<void(std::string_view)> onNote;

 private:
  void header(std::uint8_t* out, std::uint64_t dataBytes, std::uint64_t pad) const;
  bool flush();
  // `padded`: the pad byte after odd-length data is in the file (only once finished).
  bool writeHeader(bool padded = false);
  // Ends the recording after a failed write, keeping the file valid up to what reached it.
  void fail(int error);
  void finish(const std::string* incomplete = nullptr);
  bool put(const std::string* incomplete, std::string* why);
  void note(const std::string& line) {
    if (onNote) onNote(line);
  }

  std::filesystem::path path_;
  OutputFile out_;
  std::vector<std::uint8_t> buffer_;
  int channels_ = 1;
  int rate_ = 22222;
  std::uint64_t dataBytes_ = 0;
  std::uint64_t bytesSinceUpdate_ = 0;
  bool failed_ = false;
  bool streamHeaderWritten_ = false;
};

}  // namespace host
