#include "platform/process/std_output.h"

#include <unistd.h>

#include <cerrno>

namespace nv {

void FdStdOutput::Write(std::string_view bytes) { WriteCounted(bytes); }

size_t FdStdOutput::WriteCounted(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

}  // namespace nv
