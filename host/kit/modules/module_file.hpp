// A module file read once, before the emulated PC starts: only a regular file is opened (a FIFO,
// directory or device is refused by its type alone), and the PC reads a private copy of the bytes,
// so that the file changing or shrinking on disk meanwhile changes nothing of the run.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host::velmor {

// Why `path` is no file to read a module from ("is a directory, not a module file", or the
// system's reason), checked without opening it; nothing when it is a regular file.
std::optional<std::string> NotARegularFile(const std::string& path);

class ModuleSnapshot {
 public:
  // The most a module file may hold: a MOD of 128 patterns and 31 full samples is about 4 MiB.
  static constexpr std::uint64_t kMostBytes = 64ull << 20;

  // Reads `path` whole and makes the copy; nothing, with the reason in `why`, when it cannot.
  static std::optional<ModuleSnapshot> Take(const std::string& path, std::string& why);

  ModuleSnapshot(ModuleSnapshot&& other) noexcept;
  ModuleSnapshot& operator=(ModuleSnapshot&&) = delete;
  ~ModuleSnapshot();

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // Where the emulated PC finds the copy.
  const std::filesystem::path& copy() const { return copy_; }

 private:
  ModuleSnapshot() = default;

  std::vector<std::uint8_t> bytes_;
  std::filesystem::path copy_;
  std::filesystem::path named_;  // a copy with a name of its own, removed at the end
  int fd_ = -1;                  // the copy, held open
};

}  // namespace host::velmor
