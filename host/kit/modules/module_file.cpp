// Reading a module file once into a private copy.
#include "host/kit/modules/module_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host::velmor {

namespace {

// Works on the mode alone, so the check by path and the check on the open descriptor give the same
// wording.
std::optional<std::string> TypeProblem(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "is a directory, not a module file";
  if (S_ISFIFO(mode)) return "is a FIFO (named pipe), not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

// A single write may take only part of the bytes, so this goes on from done until all are written.
// A signal's interruption is retried; a write that takes nothing counts as failure, or the loop
// could spin forever.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> NotARegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string(std::strerror(errno));
  return TypeProblem(st.st_mode);
}

std::optional<ModuleSnapshot> ModuleSnapshot::Take(const std::string& path, std::string& why) {
  if (const auto problem = NotARegularFile(path)) {
    why = *problem;
    return std::nullopt;
  }
  // Non-blocking: should the name have become a FIFO since the look, the open does not wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  ModuleSnapshot snapshot;
  struct stat st {};
  // The type is checked again on the descriptor, because the name may have come to mean another
  // file between the look and the open.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok)
    why = std::strerror(errno);
  else if (const auto problem = TypeProblem(st.st_mode)) {
    why = *problem;
    ok = false;
  }
  std::uint8_t chunk[65536];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (snapshot.bytes_.size() + static_cast<std::size_t>(n) > kMostBytes) {
      // The size is tested before the chunk is appended, so bytes_ never grows past kMostBytes,
      // even if the file grows while it is read. The shift turns bytes back into MiB: 64 << 20
      // gives 64.
      why = "is larger than any MOD module (" + std::to_string(kMostBytes >> 20) + " MiB or more)";
      ok = false;
    } else {
      snapshot.bytes_.insert(snapshot.bytes_.end(), chunk, chunk + n);
    }
  }
  ::close(fd);
  // Failures in the loop only clear ok, so that the descriptor is closed on each path before this
  // return.
  if (!ok) return std::nullopt;

  std::error_code ec;
  std::string name = (std::filesystem::temp_directory_path(ec) / "velmor-module-XXXXXX").string();
  // mkstemp replaces the X's in name itself, so from here on name is the real path that the unlink
  // calls need.
  snapshot.fd_ = ::mkstemp(name.data());
  if (snapshot.fd_ < 0 || !WriteAll(snapshot.fd_, snapshot.bytes_)) {
    // The reason is taken before the unlink, which could change errno. The descriptor is closed by
    // the snapshot's destructor, but named_ is still empty, so the file has to be removed here.
    why = std::string("cannot keep a copy of it: ") + std::strerror(errno);
    if (snapshot.fd_ >= 0) ::unlink(name.c_str());
    return std::nullopt;
  }
  // The copy needs no name once it is open: nothing is left behind, however the process ends.
  const std::filesystem::path byDescriptor = "/proc/self/fd/" + std::to_string(snapshot.fd_);
  // The /proc path works only while fd_ stays open. Where it does not exist, or the unlink fails,
  // the copy keeps its name and named_ tells the destructor to remove it.
  if (std::filesystem::exists(byDescriptor, ec) && ::unlink(name.c_str()) == 0) {
    snapshot.copy_ = byDescriptor;
  } else {
    snapshot.copy_ = name;
    snapshot.named_ = name;
  }
  return snapshot;
}

ModuleSnapshot::ModuleSnapshot(ModuleSnapshot&& other) noexcept
    : bytes_(std::move(other.bytes_)), copy_(std::move(other.copy_)), named_(std::move(other.named_)), fd_(other.fd_) {
  // The source's destructor still runs, so it must hold neither the descriptor nor the name;
  // otherwise it would close and delete the copy that now belongs here. A moved-from string need
  // not be empty, hence the clear.
  other.fd_ = -1;
  other.named_.clear();
}

ModuleSnapshot::~ModuleSnapshot() {
  if (!named_.empty()) ::unlink(named_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace host::velmor
