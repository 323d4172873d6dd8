// The one way a run writes a file: into a temporary file of its own beside the target, renamed
// into place only when complete, so that a target is replaced whole or not at all. A device, a
// FIFO or standard output takes the stream as it comes and is never renamed, cut or removed.
//
// What a target may be, and what is done with it:
//   "-", /dev/stdout, /dev/fd/1          standard output, as it is (a stream)
//   /dev/stderr, /dev/fd/N               that open descriptor, as it is (a stream)
//   a character device, a FIFO, a socket opened for writing as it is: never created, cut or removed
//   a name that does not exist           written beside it, then renamed into place
//   a regular file                       the same: it is replaced only by a complete file
//   a symbolic link                      a stream when it leads to one of the above streams;
//                                        refused otherwise, so a link is never replaced and a
//                                        planted link never steers a write elsewhere
//   a folder, a block device             refused
//
// The temporary file is made with O_CREAT|O_EXCL under a name no one else has
// (".<name>.XXXXXXXX.part"), so it can never be someone else's file; abandon() removes it and
// nothing else. A killed process leaves it (a WAV there is valid up to its last update); an
// unnamed one has no name at all while written (O_TMPFILE, where the file system has it), so
// nothing stays behind whatever happens.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace host {

struct OutputOptions {
  bool replace = true;   // false: commit fails rather than replace a file that exists
  bool unnamed = false;  // no name while written, where the file system can (Linux O_TMPFILE)
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons what was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;

  // Why `target` cannot be written, without opening or making anything; nothing when it can.
  static std::optional<std::string> WhyNot(const std::filesystem::path& target);

  // Opens `target` for writing as the table above says; false with the reason (which, as every
  // reason here, leaves the target's name to the caller).
  bool open(const std::filesystem::path& target, std::string* why = nullptr, const OutputOptions& options = {});
  bool isOpen() const { return fd_ >= 0; }
  // A device, FIFO or standard output: no seeking back, no rename, no cutting.
  bool isStream() const { return stream_; }

  // Writes all of `bytes` (retrying short writes); false with errno set when not all landed.
  bool write(const void* data, std::size_t bytes);
  // Bytes that reached the file since open (for a file: its size).
  std::uint64_t written() const { return written_; }
  // A file only: writes at `offset` without moving the end, and cuts the file to `size`.
  bool writeAt(const void* data, std::size_t bytes, std::uint64_t offset);
  bool cutTo(std::uint64_t size);

  // Closes and renames the complete file into place (a stream is only closed); false with the
  // reason, and the temporary file removed, when it could not be done.
  bool commit(std::string* why = nullptr);
  // Closes and removes the temporary file; the target stays as it was. A stream is closed.
  void abandon();
  // Closes a file that is not complete (a full disk, a run that failed): it takes the target's
  // name only where no file was there; beside a file that was, it goes under a new name of its
  // own ("old.incomplete.wav"), so that what was there stays as it was. `kept` says where it went
  // (the target, or that name). False with the reason, the temporary file removed, when neither.
  bool keepIncomplete(std::filesystem::path* kept, std::string* why = nullptr);
  // Whether a file was at the target when it was opened.
  bool replacesFile() const { return existed_; }

  const std::filesystem::path& target() const { return target_; }
  // The temporary file's name while open ("" for a stream or an unnamed file).
  const std::filesystem::path& temporary() const { return temporary_; }
  // The descriptor, for handing the file to another program (e.g. as /dev/fd/N).
  int fd() const { return fd_; }

 private:
  bool giveName();
  void reset();

  std::filesystem::path target_, temporary_;
  int fd_ = -1;
  bool stream_ = false, unnamed_ = false, replace_ = true, existed_ = false;
  std::uint64_t written_ = 0;
};

// A name beside `target` that no file has, for what could not replace it: "old.incomplete.wav",
// then "old.incomplete-2.wav" and on.
std::filesystem::path IncompleteNameFor(const std::filesystem::path& target, int attempt = 1);

// A file with no name in `folder`, read and written through the descriptor returned (-1, with
// the reason, when none can be made); it is gone once that is closed, however the process ends.
int ScratchFile(const std::filesystem::path& folder, std::string* why = nullptr);

// The open descriptor a path names by itself ("-" and /dev/stdout: 1, /dev/stderr: 2,
// /dev/fd/N and /proc/self/fd/N: N), or nothing for any other path.
std::optional<int> NamedDescriptor(const std::filesystem::path& target);

// Whether two paths name the same file (the same device and inode, links followed); false when
// either does not exist. The host refuses an output that is the module it plays.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace host
