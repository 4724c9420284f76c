// Loaded with LD_PRELOAD, makes the writes to one file slow, as a slow
// medium would: each write at an offset (pwrite, pwritev and their 64-bit
// names) to a file whose path ends in $NV_SLOW_NAME first appends
// "<offset> <count>\n" to the file $NV_SLOW_LOG (so a test knows which write
// is under way), then sleeps $NV_SLOW_MS milliseconds, then writes. Every
// other write goes straight through.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Slowed(int fd) {
  const char* name = std::getenv("NV_SLOW_NAME");
  if (name == nullptr || *name == '\0') return false;
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const size_t want = std::strlen(name);
  return static_cast<size_t>(n) >= want && std::strcmp(path + n - want, name) == 0;
}

void NoteAndWait(off_t offset, size_t count) {
  if (const char* log = std::getenv("NV_SLOW_LOG")) {
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char line[64];
      const int len =
          std::snprintf(line, sizeof line, "%lld %zu\n", static_cast<long long>(offset), count);
      ssize_t ignored = write(fd, line, static_cast<size_t>(len));
      (void)ignored;
      close(fd);
    }
  }
  const char* ms = std::getenv("NV_SLOW_MS");
  const long wait = ms ? std::atol(ms) : 0;
  struct timespec ts {
    wait / 1000, (wait % 1000) * 1'000'000
  };
  while (nanosleep(&ts, &ts) != 0) {
  }
}

template <typename Fn>
Fn Real(const char* symbol) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

size_t Bytes(const struct iovec* iov, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  return total;
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (Slowed(fd)) NoteAndWait(offset, count);
  return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  if (Slowed(fd)) NoteAndWait(offset, count);
  return real(fd, buf, count, offset);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  if (Slowed(fd)) NoteAndWait(offset, Bytes(iov, count));
  return real(fd, iov, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec* iov, int count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev64");
  if (Slowed(fd)) NoteAndWait(offset, Bytes(iov, count));
  return real(fd, iov, count, offset);
}

ssize_t pwritev2(int fd, const struct iovec* iov, int count, off_t offset, int flags) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("pwritev2");
  if (Slowed(fd)) NoteAndWait(offset, Bytes(iov, count));
  return real(fd, iov, count, offset, flags);
}

}  // extern "C"
