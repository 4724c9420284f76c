/*
 * Calls write until the block is out, each time starting behind the bytes already taken.
 */
#include "platform/posix/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace nv {

int WriteAll(int fd, const void* data, size_t count, size_t& written) {
  const char* bytes = static_cast<const char*>(data);
  written = 0;
  while (written < count) {
    ssize_t n = ::write(fd, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n == 0) {
      // A write that returns 0 sets no errno, so one is chosen here.
      return ENOSPC;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace nv
