#include "platform/host/host_block_handle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/disk/fd_handles.h"

namespace nv {

int HostBlockHandle::Seek(int64_t position) {
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (position < 0) return dos_error::kDeviceError;
  position_ = position;
  return dos_error::kOk;
}

int HostBlockHandle::Write(const uint8_t* data, size_t count, size_t& written) {
  written = 0;
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (!writable_) return dos_error::kAccessDenied;
  while (written < count) {
    ssize_t n = ::pwrite(fd_.get(), data + written, count - written,
                         static_cast<off_t>(position_ + static_cast<int64_t>(written)));
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == ENOSPC || errno == EDQUOT) break;
    int rc = DosErrorFromErrno(errno);
    position_ += static_cast<int64_t>(written);
    return rc;
  }
  position_ += static_cast<int64_t>(written);
  return dos_error::kOk;
}

int HostBlockHandle::Truncate() {
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (!writable_) return dos_error::kAccessDenied;
  // The overwritten data must reach the medium before the cut, or the
  // kernel may drop the dirty pages and leave the old contents on disk.
  while (::fdatasync(fd_.get()) != 0) {
    if (errno != EINTR) return DosErrorFromErrno(errno);
  }
  while (::ftruncate(fd_.get(), static_cast<off_t>(position_)) != 0) {
    if (errno != EINTR) return DosErrorFromErrno(errno);
  }
  return dos_error::kOk;
}

int HostBlockHandle::Close() {
  int fd = fd_.release();
  if (fd < 0) return dos_error::kFileNotOpen;
  if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
  return dos_error::kOk;
}

bool HostBlockHandle::HasOtherLinks() const {
  struct stat st {};
  return fd_.get() >= 0 && ::fstat(fd_.get(), &st) == 0 && st.st_nlink > 1;
}

}  // namespace nv
