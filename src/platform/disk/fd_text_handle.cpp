#include "platform/disk/fd_text_handle.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/write_all.h"

namespace nv {

FdTextHandle::~FdTextHandle() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

Status FdTextHandle::Read(uint8_t* buf, size_t capacity, size_t& got) {
  got = 0;
  if (fd_ < 0) return dos_error::kFileNotOpen;
  for (;;) {
    ssize_t n = ::read(fd_, buf, capacity);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return dos_error::kOk;
    }
    if (errno != EINTR) return Status::FromErrno(errno);
  }
}

Status FdTextHandle::Write(const char* data, size_t count, size_t& written) {
  written = 0;
  if (fd_ < 0) return dos_error::kFileNotOpen;
  int err = WriteAll(fd_, data, count, written);
  // A full disk or quota is no error of the call: the count tells how far
  // it got. The status still carries the errno, as the reason of the short
  // write that the caller reports.
  if (err == ENOSPC || err == EDQUOT) return Status(dos_error::kOk, err);
  if (err == 0) return dos_error::kOk;
  return Status::FromErrno(err);
}

Status FdTextHandle::Close() {
  if (fd_ < 0) return dos_error::kOk;
  int fd = fd_;
  fd_ = -1;
  if (owned_ && ::close(fd) != 0 && errno != EINTR) return Status::FromErrno(errno);
  return dos_error::kOk;
}

}  // namespace nv
