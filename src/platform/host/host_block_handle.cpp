#include "platform/host/host_block_handle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/disk/fd_handles.h"

namespace nv {

long DirectoryFsType(int dirFd, dev_t dirDev, FsTypeCache& cache) {
  auto known = cache.find(dirDev);
  if (known != cache.end()) return known->second;
  const long type = FsTypeOf(dirFd);
  if (type != 0) cache.emplace(dirDev, type);
  return type;
}

int HostBlockHandle::ReadStatus(struct stat& st) const {
  if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0) return DosErrorFromErrno(errno);
  sameFile_ = S_ISREG(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_;
  nlink_ = st.st_nlink;
  statusCurrent_ = true;
  return dos_error::kOk;
}

int HostBlockHandle::Check() const {
  if (checked_ < 0) {
    struct stat st {};
    if (int rc = ReadStatus(st); rc != 0) return rc;
    checked_ = sameFile_ ? dos_error::kOk : dos_error::kAccessDenied;
    size_ = static_cast<int64_t>(st.st_size);
    small_ = st.st_size <= st.st_blksize;
  }
  return checked_;
}

bool HostBlockHandle::StillTheFileFound() const {
  return Check() == dos_error::kOk && sameFile_ && nlink_ <= links_;
}

int HostBlockHandle::CheckLinksBeforeCut() {
  if (!StatusCurrent()) {
    struct stat st {};
    if (int rc = ReadStatus(st); rc != 0) return rc;
  }
  // A file unlinked meanwhile (renamed over) has fewer names: cutting it
  // reaches no name. One that gained a name would empty that name too.
  return sameFile_ && nlink_ <= links_ ? dos_error::kOk : dos_error::kEntryChanged;
}

int HostBlockHandle::Seek(int64_t position) {
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (int rc = Check(); rc != 0) return rc;
  if (position < 0) return dos_error::kDeviceError;
  position_ = position;
  return dos_error::kOk;
}

int HostBlockHandle::Write(const uint8_t* data, size_t count, size_t& written) {
  written = 0;
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (int rc = Check(); rc != 0) return rc;
  if (!writable_) return dos_error::kAccessDenied;
  while (written < count) {
    ssize_t n = ::pwrite(fd_.get(), data + written, count - written,
                         static_cast<off_t>(position_ + static_cast<int64_t>(written)));
    if (n > 0) {
      written += static_cast<size_t>(n);
      unsynced_ = true;
      statusCurrent_ = false;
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
  if (int rc = Check(); rc != 0) return rc;
  if (!writable_) return dos_error::kAccessDenied;
  // The overwritten data must reach the medium before the cut, or the
  // kernel may drop the dirty pages and leave the old contents on disk.
  if (unsynced_) {
    if (int rc = Sync(); rc != 0) return rc;
  }
  if (int rc = CheckLinksBeforeCut(); rc != 0) return rc;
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

bool HostBlockHandle::HasOtherLinks() const { return Check() == dos_error::kOk && nlink_ > 1; }

int64_t HostBlockHandle::LinkCount() const {
  return Check() == dos_error::kOk ? static_cast<int64_t>(nlink_) : 1;
}

bool HostBlockHandle::DataOutOfReach() const {
  if (Check() != dos_error::kOk) return false;
  const HostDataReach reach = AskDataReach(fd_.get(), fsType_, size_, small_);
  noHoles_ = reach.noHoles;
  return reach.outOfReach;
}

BlockHandle::DataRegion HostBlockHandle::NextData(int64_t from) {
  // The allocated block count cannot tell a file without holes: space kept
  // beyond the end (fallocate --keep-size) counts as well, and a write into
  // a hole of such a file needs a block that a full disk does not have.
  const DataRegion rest{from, kNoMoreData};
  if (Check() != dos_error::kOk) return rest;
  // What the file gained past that length since is searched as any file.
  if (noHoles_ && from < size_) return {from, size_};
  off_t end = ::lseek(fd_.get(), static_cast<off_t>(from), SEEK_HOLE);
  if (end < 0) return errno == ENXIO ? DataRegion{kNoMoreData, kNoMoreData} : rest;
  if (end > from) return {from, static_cast<int64_t>(end)};
  off_t start = ::lseek(fd_.get(), static_cast<off_t>(from), SEEK_DATA);
  if (start < 0) return errno == ENXIO ? DataRegion{kNoMoreData, kNoMoreData} : rest;
  end = ::lseek(fd_.get(), start, SEEK_HOLE);
  if (end < 0 || end <= start) return {static_cast<int64_t>(start), kNoMoreData};
  return {static_cast<int64_t>(start), static_cast<int64_t>(end)};
}

std::optional<int64_t> HostBlockHandle::CurrentLength() {
  struct stat st {};
  if (Check() != dos_error::kOk || ReadStatus(st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

int HostBlockHandle::Sync() {
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (!writable_) return dos_error::kAccessDenied;
  while (::fdatasync(fd_.get()) != 0) {
    if (errno != EINTR) return DosErrorFromErrno(errno);
  }
  unsynced_ = false;
  statusCurrent_ = false;
  return dos_error::kOk;
}

}  // namespace nv
