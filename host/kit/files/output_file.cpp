/*
 * Writes output files so that a target is replaced whole or left alone. LookAt() sorts a target
 * into stream, free name, regular file or refused; open() then duplicates or opens the stream, or
 * makes a temporary file in the target's folder. After the writes, one of commit(),
 * keepIncomplete() or abandon() ends the file, and each leaves the object closed through reset().
 * Because the target may change between open() and commit(), it is looked at again before the
 * rename, and RenameIfFree() guards names that must not be overwritten.
 */
#include "host/kit/files/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

namespace host {

namespace {

// Reasons leave out the target's name, which the caller says with them.
std::string Why(const std::filesystem::path&, const std::string& what) { return what; }
std::string Errno(const std::filesystem::path& p, int error) { return Why(p, std::strerror(error)); }

bool IsStreamKind(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

// What the target is, decided from lstat and stat alone.
enum class Kind { Descriptor, Stream, Missing, Regular, Refused };
// Starts as Refused, so a path through LookAt() that sets only `why` is a refusal. fd counts only
// for Descriptor, and mode only for Regular.
struct Look {
  Kind kind = Kind::Refused;
  int fd = -1;
  mode_t mode = 0;
  std::string why;
};

Look LookAt(const std::filesystem::path& target) {
  Look look;
  if (target.empty()) {
    look.why = "no file named";
    return look;
  }
  // Tested before lstat because /dev/stdout is commonly a symbolic link: with output redirected to
  // a regular file, the link rule below would refuse it.
  if (const auto fd = NamedDescriptor(target)) {
    if (::fcntl(*fd, F_GETFD) < 0) {
      look.why = Why(target, "no such open descriptor");
      return look;
    }
    look.kind = Kind::Descriptor;
    look.fd = *fd;
    return look;
  }
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    // Only ENOENT means a free name. Other errors, such as a folder that may not be searched, are
    // refusals.
    if (errno != ENOENT) {
      look.why = Errno(target, errno);
      return look;
    }
    look.kind = Kind::Missing;
    return look;
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat to {};
    // stat follows the link where lstat did not. A dangling link fails here and is refused as
    // well.
    if (::stat(target.c_str(), &to) == 0 && IsStreamKind(to.st_mode)) {
      look.kind = Kind::Stream;
      return look;
    }
    look.why = Why(target, "is a symbolic link; name the file it leads to");
    return look;
  }
  if (S_ISDIR(st.st_mode))
    look.why = Why(target, "is a folder");
  else if (S_ISBLK(st.st_mode))
    look.why = Why(target, "is a disk device");
  else if (IsStreamKind(st.st_mode))
    look.kind = Kind::Stream;
  else if (S_ISREG(st.st_mode)) {
    look.kind = Kind::Regular;
    // Keeps the permission bits, set-id and sticky included, without the file type; open() gives
    // them to the replacement.
    look.mode = st.st_mode & 07777;
  } else
    look.why = Why(target, "is not a file that can be written");
  return look;
}

// "out.wav" has an empty parent path, which the system calls would reject, so it becomes ".".
std::filesystem::path Folder(const std::filesystem::path& target) {
  const auto parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// A name for a temporary file beside `target` that is not likely to be anyone's.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator per thread, so threads need no lock. The process id goes into the upper half of
  // the seed, which keeps processes apart even if random_device repeated a value.
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) << 32};
  std::string tag(8, 'x');
  // sizeof counts the closing NUL, so the index runs over 62 characters, 0 to 61. For "a/out.wav"
  // a name looks like "a/.out.wav.k3ZfQ09b.part".
  for (char& c : tag) c = kLetters[random() % (sizeof kLetters - 1)];
  return Folder(target) / ("." + target.filename().string() + "." + tag + ".part");
}

// Renames `from` to `to` unless `to` exists (EEXIST then).
bool RenameIfFree(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(MIRKALON_RENAME_NOREPLACE) && defined(RENAME_NOREPLACE)
  // The kernel checks and renames in one step, so no other process can take the name in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS mean the flag or the call is not supported, and the next method is tried;
  // other errors, EEXIST among them, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A file system without that flag: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  // EMLINK: a file system that has no hard links at all (a browser's in-memory one) says so.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
  // Neither (FAT, some network file systems): the checked rename is the best there is.
  if (::access(to.c_str(), F_OK) == 0) {
    // access() succeeding sets no error, so EEXIST is set by hand for callers that tell a taken
    // name from other failures.
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

// Works on the text of the path alone and does not check that the descriptor is open; LookAt()
// does that.
std::optional<int> NamedDescriptor(const std::filesystem::path& target) {
  const std::string s = target.string();
  if (s == "-" || s == "/dev/stdout") return 1;
  if (s == "/dev/stderr") return 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!s.starts_with(prefix)) continue;
    int n = -1;
    const char* begin = s.data() + prefix.size();
    const auto [end, bad] = std::from_chars(begin, s.data() + s.size(), n);
    // The number must fill the rest of the path: "/dev/fd/5" gives 5, while "/dev/fd/5x" and
    // "/dev/fd/" name no descriptor and are treated as ordinary paths.
    if (bad == std::errc{} && end == s.data() + s.size() && end != begin) return n;
  }
  return std::nullopt;
}

// Tries an unnamed file where the build allows it, and otherwise creates a named one and unlinks
// it at once. The mode 0600 keeps it to the owner during the moment it has a name.
int ScratchFile(const std::filesystem::path& folder, std::string* why) {
#if defined(MIRKALON_UNNAMED_FILES) && defined(O_TMPFILE)
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto name = TemporaryName(folder / "scratch");
    const int named = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (named >= 0) {
      ::unlink(name.c_str());  // it lives on through its descriptor alone
      return named;
    }
    // Only a name collision is worth another try; a full disk or missing folder would fail the
    // same way each time.
    if (errno != EEXIST) break;
  }
  if (why) *why = Errno(folder, errno);
  return -1;
}

OutputFile::~OutputFile() { abandon(); }

// The members start from their defaults, so the abandon() inside the assignment finds nothing to
// close or remove.
OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  // The file held until now is given up first; otherwise its descriptor would leak and its
  // temporary file would stay behind.
  abandon();
  target_ = std::move(other.target_);
  temporary_ = std::move(other.temporary_);
  fd_ = other.fd_;
  stream_ = other.stream_;
  unnamed_ = other.unnamed_;
  replace_ = other.replace_;
  existed_ = other.existed_;
  written_ = other.written_;
  // The source must forget the descriptor and the temporary name, or its destructor would close
  // and remove what now belongs here.
  other.fd_ = -1;
  other.reset();
  return *this;
}

// Only forgets: it closes and removes nothing, so callers must have dealt with the descriptor and
// the temporary file. target_ and replace_ stay.
void OutputFile::reset() {
  fd_ = -1;
  temporary_.clear();
  stream_ = unnamed_ = existed_ = false;
  written_ = 0;
}

std::optional<std::string> OutputFile::WhyNot(const std::filesystem::path& target) {
  const Look look = LookAt(target);
  if (look.kind == Kind::Refused) return look.why;
  // These two kinds need a temporary file and a rename in the folder, so the folder's permissions
  // decide, not those of the target. Streams skip the check. The answer holds for this moment
  // only, and open() can still fail.
  if (look.kind == Kind::Missing || look.kind == Kind::Regular) {
    const auto folder = Folder(target);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
      return "cannot write in " + folder.string() + " (" + std::strerror(errno) + ")";
  }
  return std::nullopt;
}

bool OutputFile::open(const std::filesystem::path& target, std::string* why, const OutputOptions& options) {
  // Reopening gives up an earlier file that was not committed.
  abandon();
  target_ = target;
  replace_ = options.replace;
  const Look look = LookAt(target);
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  switch (look.kind) {
    case Kind::Refused: return fail(look.why);
    case Kind::Descriptor:
      // A duplicate, so closing this object leaves the caller's descriptor open. The minimum of 3
      // keeps it off the standard descriptors even when one of those is closed.
      fd_ = ::fcntl(look.fd, F_DUPFD_CLOEXEC, 3);
      if (fd_ < 0) return fail(Errno(target, errno));
      stream_ = true;
      return true;
    case Kind::Stream: {
      // Never created, never cut: O_CREAT and O_TRUNC stay out.
      fd_ = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) return fail(Errno(target, errno));
      struct stat st {};
      // The name may have come to mean something else since LookAt(); fstat examines what was
      // really opened.
      if (::fstat(fd_, &st) != 0 || !IsStreamKind(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return fail(Why(target, "changed while being opened"));
      }
      stream_ = true;
      return true;
    }
    case Kind::Missing:
    case Kind::Regular: break;
  }
  existed_ = look.kind == Kind::Regular;
  if (existed_ && !replace_) return fail(Why(target, "exists"));
  // For a new file the umask trims 0666, so 022 gives 0644.
  const mode_t mode = existed_ ? look.mode : 0666;
#if defined(MIRKALON_UNNAMED_FILES) && defined(O_TMPFILE)
  if (options.unnamed) {
    // O_TMPFILE takes the folder, not a file name. A failure here is not reported: the named
    // temporary file below is tried instead.
    fd_ = ::open(Folder(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      unnamed_ = true;
      if (existed_) ::fchmod(fd_, mode);
      return true;
    }
  }
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto name = TemporaryName(target);
    // O_EXCL makes the call fail if the name exists, even as a link, so the file opened is one
    // created here.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temporary_ = name;
      // The replaced file's permissions, not the umask's (the umask already applied to a new one).
      if (existed_) ::fchmod(fd_, mode);
      return true;
    }
    if (errno != EEXIST) return fail(Errno(target, errno));
  }
  return fail(Why(target, "cannot find a free temporary name beside it"));
}

// Loops because ::write may take only part of the data. After a failure, written_ still counts the
// bytes that did land.
bool OutputFile::write(const void* data, std::size_t bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Zero bytes without an error would loop forever, so it is turned into EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    bytes -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

// pwrite leaves the file position alone, so the next write() goes on where the last one ended;
// written_ is not changed either. Streams cannot seek and give ESPIPE.
bool OutputFile::writeAt(const void* data, std::size_t bytes, std::uint64_t offset) {
  if (fd_ < 0 || stream_) {
    errno = fd_ < 0 ? EBADF : ESPIPE;
    return false;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::pwrite(fd_, p, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool OutputFile::cutTo(std::uint64_t size) {
  if (fd_ < 0 || stream_) {
    errno = fd_ < 0 ? EBADF : ESPIPE;
    return false;
  }
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  // ftruncate does not move the file position. After 1000 bytes and cutTo(600), the next write()
  // would otherwise land at 1000 and leave a gap of zeros from 600.
  if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) return false;
  written_ = size;
  return true;
}

bool OutputFile::commit(std::string* why) {
  if (fd_ < 0) {
    if (why) *why = Why(target_, "not open");
    return false;
  }
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    abandon();
    return false;
  };
  if (stream_) {
    const bool closed = ::close(fd_) == 0 || errno == EINTR;
    // Saved before reset(), which may change errno.
    const int error = errno;
    reset();
    if (!closed) {
      if (why) *why = Errno(target_, error);
      return false;
    }
    return true;
  }
  // Must come before the close: the link is made through /proc/self/fd, and an unnamed file
  // vanishes with its last descriptor.
  if (unnamed_ && !giveName()) return fail(Errno(target_, errno));
  // Closing can report a write error that was held back, as on network file systems, so the target
  // is not touched until it succeeds. On EINTR Linux has already released the descriptor.
  if (::close(fd_) != 0 && errno != EINTR) {
    const int error = errno;
    // Cleared so that abandon(), called by fail, does not close the same number again; by then it
    // could belong to another file.
    fd_ = -1;
    return fail(Errno(target_, error));
  }
  fd_ = -1;
  // A regular file that was there is replaced only if it still is one; a name that was free is
  // taken only if it still is, so what appeared meanwhile is someone else's and stays.
  struct stat st {};
  // lstat, so that a link put in the target's place does not pass for the regular file that was
  // there.
  const bool now = ::lstat(target_.c_str(), &st) == 0;
  if (existed_ && replace_ && now && S_ISREG(st.st_mode)) {
    // rename() swaps the file in atomically: others see the old file or the complete new one.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(Errno(target_, errno));
  } else if (RenameIfFree(temporary_, target_)) {
  } else if (errno == EEXIST) {
    const std::string kept = temporary_.string();
    temporary_.clear();  // the recording is the user's now: it is not removed
    reset();
    if (why) *why = Why(target_, "appeared while being written; what was written is in " + kept);
    return false;
  } else {
    return fail(Errno(target_, errno));
  }
  reset();
  return true;
}

// Gives the unnamed file a name of its own beside the target: only a named file can be renamed.
// False with errno set when no name could be had.
bool OutputFile::giveName() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0;; ++attempt) {
    const auto name = TemporaryName(target_);
    // AT_SYMLINK_FOLLOW makes linkat link the open file behind the /proc entry rather than the
    // entry itself. Names already taken are retried, up to 101 tries in all.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST || attempt == 100) return false;
  }
}

// Only the last extension moves behind the mark: "a.tar.gz" becomes "a.tar.incomplete.gz". It only
// builds the name; keepIncomplete() finds out whether it is free.
std::filesystem::path IncompleteNameFor(const std::filesystem::path& target, int attempt) {
  std::string name = target.stem().string() + ".incomplete";
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return target.parent_path() / (name + target.extension().string());
}

bool OutputFile::keepIncomplete(std::filesystem::path* kept, std::string* why) {
  if (fd_ < 0) {
    if (why) *why = "not open";
    return false;
  }
  struct stat st {};
  // A file that appeared since open() counts as taken too, and is left as it was.
  const bool taken = existed_ || ::lstat(target_.c_str(), &st) == 0;
  if (stream_ || !taken) {
    // Where nothing was, the file takes the target's name as a complete one would.
    if (kept) *kept = target_;
    const bool ok = commit(why);
    // commit() can still fail, for example when the target appears after the check above, so the
    // name set in advance is withdrawn.
    if (!ok && kept) kept->clear();
    return ok;
  }
  if (unnamed_ && !giveName()) {
    const int error = errno;
    abandon();
    if (why) *why = std::strerror(error);
    return false;
  }
  if (::close(fd_) != 0 && errno != EINTR) {
    const int error = errno;
    fd_ = -1;
    abandon();
    if (why) *why = std::strerror(error);
    return false;
  }
  fd_ = -1;
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const auto name = IncompleteNameFor(target_, attempt);
    // The exclusive rename is itself the test for a free name, so two runs keeping files side by
    // side cannot overwrite each other.
    if (RenameIfFree(temporary_, name)) {
      if (kept) *kept = name;
      reset();
      return true;
    }
    if (errno != EEXIST) break;
  }
  // Saved before abandon(), whose close and unlink may change errno.
  const int error = errno;
  abandon();
  if (why) *why = std::string("cannot keep it beside the file that was there (") + std::strerror(error) + ")";
  return false;
}

// Harmless when nothing is open or when called twice, since reset() clears both conditions. It
// does not touch target_, and a stream has no temporary name to remove.
void OutputFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  reset();
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat x {
  }, y{};
  if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0) return false;
  // An inode number is unique only within its device, so both are compared; two hard links to one
  // file count as the same.
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace host
