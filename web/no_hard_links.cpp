// The browser's in-memory file system has no hard links, and emscripten's C library says so with
// EMLINK; the captures' writer takes EPERM, as Linux gives on a file system without them, and
// then falls back to its checked rename. Linked in place of link() and linkat() (--wrap).
#include <cerrno>

extern "C" int __wrap_link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

extern "C" int __wrap_linkat(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}
