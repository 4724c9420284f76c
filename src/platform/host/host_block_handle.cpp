#include "platform/host/host_block_handle.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/disk/fd_handles.h"

namespace nv {

namespace {

// Statfs types of file systems that write every change to a new place.
// Those that linux/magic.h does not name are given here.
constexpr long kZfsMagic = 0x2FC12FC1;
constexpr long kBcachefsMagic = 0xCA451A4E;

// File systems that never share an extent between files, nor store one
// encoded or inside their metadata: there the extent map cannot tell
// anything. ext4 shares and encodes nothing, but keeps a small file's data
// inside its inode when made with inline data, so its map is asked about
// files of up to one block.
bool KeepsExtentsPlain(long type, bool small) {
  if (type == EXT4_SUPER_MAGIC) return !small;
  return type == TMPFS_MAGIC || type == MSDOS_SUPER_MAGIC;
}

bool CopiesOnEveryWrite(long type) {
  return WritesGoToACopy(type) || type == kZfsMagic || type == kBcachefsMagic || type == NILFS_SUPER_MAGIC ||
         type == F2FS_SUPER_MAGIC;
}

// True when btrfs writes the file in place: it has the no-copy-on-write
// attribute. Without it, or when the attribute cannot be read, btrfs writes
// a copy.
bool BtrfsWritesInPlace(int fd) {
  int flags = 0;
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_NOCOW_FL) != 0;
}

// An extent that writing in place does not overwrite: one that another file
// or a snapshot shares (the write unshares it, and the old blocks stay with
// the others), one stored encoded, such as compressed (the write puts new
// blocks in its place), or one kept inside the file system's metadata or
// packed with other data off a block boundary (the file system moves it
// when it is written, and the old bytes stay in the metadata block).
// Encrypted data alone is written over where it lies.
bool ExtentOutOfReach(uint32_t flags) {
  if (flags & (FIEMAP_EXTENT_SHARED | FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED))
    return true;
  return (flags & FIEMAP_EXTENT_ENCODED) && !(flags & FIEMAP_EXTENT_DATA_ENCRYPTED);
}

// Walks the file's extents with FS_IOC_FIEMAP; false when the file system
// cannot map them. `noHoles` tells whether the extents cover the file from
// 0 to `size` without a gap, which the map shows on the way.
bool HasExtentOutOfReach(int fd, int64_t size, bool& noHoles) {
  noHoles = false;
  uint64_t covered = 0;  // the extents so far reach without a gap up to here
  constexpr uint32_t kBatch = 32;
  // The request and room for the extents the kernel fills in behind it.
  alignas(struct fiemap) unsigned char buffer[sizeof(struct fiemap) +
                                              kBatch * sizeof(struct fiemap_extent)];
  auto* map = reinterpret_cast<struct fiemap*>(buffer);
  uint64_t start = 0;
  for (;;) {
    std::memset(buffer, 0, sizeof buffer);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = kBatch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return false;
    const uint32_t mapped = map->fm_mapped_extents;
    if (mapped == 0) return false;
    for (uint32_t i = 0; i < mapped; ++i) {
      const struct fiemap_extent& extent = map->fm_extents[i];
      if (ExtentOutOfReach(extent.fe_flags)) return true;
      if (extent.fe_logical == covered && !(extent.fe_flags & FIEMAP_EXTENT_UNWRITTEN))
        covered = extent.fe_logical + extent.fe_length;
    }
    const struct fiemap_extent& last = map->fm_extents[mapped - 1];
    if ((last.fe_flags & FIEMAP_EXTENT_LAST) || mapped < kBatch) {
      noHoles = covered >= static_cast<uint64_t>(size);
      return false;
    }
    if (last.fe_logical + last.fe_length <= start) return false;
    start = last.fe_logical + last.fe_length;
  }
}

}  // namespace

bool WritesGoToACopy(long fsType) { return fsType == static_cast<long>(OVERLAYFS_SUPER_MAGIC); }

long DirectoryFsType(int dirFd, dev_t dirDev, FsTypeCache& cache) {
  auto known = cache.find(dirDev);
  if (known != cache.end()) return known->second;
  struct statfs fs {};
  if (::fstatfs(dirFd, &fs) != 0) return 0;
  const long type = static_cast<long>(fs.f_type);
  cache.emplace(dirDev, type);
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
  // After the check, dev_ is the device the descriptor is on.
  if (Check() != dos_error::kOk) return false;
  const long type = fsType_;
  if (CopiesOnEveryWrite(type)) return true;
  if (type == static_cast<long>(BTRFS_SUPER_MAGIC) && !BtrfsWritesInPlace(fd_.get())) return true;
  if (KeepsExtentsPlain(type, small_)) return false;
  return HasExtentOutOfReach(fd_.get(), size_, noHoles_);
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
