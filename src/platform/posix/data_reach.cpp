#include "platform/posix/data_reach.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

#include <cstring>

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
  return WritesGoToACopy(type) || type == kZfsMagic || type == kBcachefsMagic ||
         type == NILFS_SUPER_MAGIC || type == F2FS_SUPER_MAGIC;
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

long FsTypeOf(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return 0;
  return static_cast<long>(fs.f_type);
}

HostDataReach AskDataReach(int fd, long fsType, int64_t length, bool small) {
  HostDataReach reach;
  if (CopiesOnEveryWrite(fsType)) {
    reach.outOfReach = true;
  } else if (fsType == static_cast<long>(BTRFS_SUPER_MAGIC) && !BtrfsWritesInPlace(fd)) {
    reach.outOfReach = true;
  } else if (!KeepsExtentsPlain(fsType, small)) {
    reach.outOfReach = HasExtentOutOfReach(fd, length, reach.noHoles);
  }
  return reach;
}

}  // namespace nv
