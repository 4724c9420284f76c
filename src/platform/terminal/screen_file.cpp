#include "platform/terminal/screen_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/write_all.h"

namespace nv {

int WriteScreenFile(const char* path, const ScreenModel& screen) {
  char text[ScreenModel::kDumpCapacity];
  const size_t length = screen.DumpTo(text);
  // Never waits: a FIFO without a reader or a device that is not ready
  // refuses at once (ENXIO, EAGAIN) rather than holding the program, even
  // in a signal handler, at its end.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  size_t written = 0;
  int error = WriteAll(fd, text, length, written);
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace nv
