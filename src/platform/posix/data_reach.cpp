#include "platform/posix/data_reach.h"

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/btrfs_snapshot.h"

namespace nv {

namespace {

// Statfs types of file systems that write every change to a new place.
// Those that linux/magic.h does not name are given here.
constexpr long kZfsMagic = 0x2FC12FC1;
constexpr long kBcachefsMagic = 0xCA451A4E;

// File systems whose writes stay where the data lies without an extent map
// to show it: memory (a tmpfs page may also have been written to swap, which
// no write reaches) and FAT, which has no extents to share or move.
bool KeepsDataInPlace(long type) {
  return type == TMPFS_MAGIC || type == RAMFS_MAGIC || type == MSDOS_SUPER_MAGIC;
}

bool CopiesOnEveryWrite(long type) {
  return WritesGoToACopy(type) || type == kZfsMagic || type == kBcachefsMagic ||
         type == NILFS_SUPER_MAGIC || type == F2FS_SUPER_MAGIC;
}

// The file's attribute flags (FS_IOC_GETFLAGS); nothing when they cannot be
// read.
std::optional<int> FileFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return std::nullopt;
  return flags;
}

// Why an extent is one that writing in place does not overwrite: one that
// another file or a snapshot shares (the write unshares it, and the old
// blocks stay with the others), one stored encoded, such as compressed (the
// write puts new blocks in its place), or one kept inside the file system's
// metadata or packed with other data off a block boundary (the file system
// moves it when it is written, and the old bytes stay in the metadata
// block). Encrypted data alone is written over where it lies. An extent
// whose place is not known yet cannot be compared after the overwrite.
ReachLimit ExtentLimit(uint32_t flags) {
  if (flags & FIEMAP_EXTENT_SHARED) return ReachLimit::kShared;
  if (flags & (FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED)) return ReachLimit::kInline;
  if ((flags & FIEMAP_EXTENT_ENCODED) && !(flags & FIEMAP_EXTENT_DATA_ENCRYPTED))
    return ReachLimit::kEncoded;
  if (flags & FIEMAP_EXTENT_UNKNOWN) return ReachLimit::kCannotTell;
  return ReachLimit::kInReach;
}

// An extent whose bytes are on the device: not space kept without data, nor
// data not yet given a place.
bool HoldsData(const Extent& extent) {
  return !(extent.flags & (FIEMAP_EXTENT_UNWRITTEN | FIEMAP_EXTENT_DELALLOC));
}

}  // namespace

bool WritesGoToACopy(long fsType) { return fsType == static_cast<long>(OVERLAYFS_SUPER_MAGIC); }

long FsTypeOf(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return 0;
  return static_cast<long>(fs.f_type);
}

bool MountJournalsData(dev_t dev, long fsType) {
  if (fsType != static_cast<long>(EXT4_SUPER_MAGIC)) return false;
  const std::string number = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  // ext4 shows every option of a mount, those taken from the superblock's
  // defaults too, under the name of its block device; the mount table
  // leaves those out.
  char link[PATH_MAX];
  const ssize_t n = ::readlink(("/sys/dev/block/" + number).c_str(), link, sizeof link - 1);
  if (n > 0) {
    const std::string target(link, static_cast<size_t>(n));
    std::ifstream options("/proc/fs/ext4/" + target.substr(target.rfind('/') + 1) + "/options");
    bool read = false;
    for (std::string line; std::getline(options, line);) {
      read = true;
      if (line == "data=journal") return true;
    }
    if (read) return false;
  }
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, devno;
    if (!(fields >> id >> parent >> devno) || devno != number) continue;
    // After " - ": the type, the source, then the file system's own options.
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source, options;
    tail >> type >> source >> options;
    return ("," + options + ",").find(",data=journal,") != std::string::npos;
  }
  return false;
}

std::optional<ExtentMap> MapExtents(int fd, uint64_t start, uint64_t length) {
  ExtentMap out;
  constexpr uint32_t kBatch = 32;
  // The request and room for the extents the kernel fills in behind it.
  alignas(struct fiemap) unsigned char
      buffer[sizeof(struct fiemap) + kBatch * sizeof(struct fiemap_extent)];
  auto* map = reinterpret_cast<struct fiemap*>(buffer);
  const uint64_t end = length > FIEMAP_MAX_OFFSET - start ? FIEMAP_MAX_OFFSET : start + length;
  for (uint64_t at = start; at < end;) {
    std::memset(buffer, 0, sizeof buffer);
    map->fm_start = at;
    map->fm_length = end - at;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kBatch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return std::nullopt;
    const uint32_t mapped = map->fm_mapped_extents;
    for (uint32_t i = 0; i < mapped; ++i) {
      const struct fiemap_extent& e = map->fm_extents[i];
      out.push_back({e.fe_logical, e.fe_physical, e.fe_length, e.fe_flags});
    }
    if (mapped < kBatch || (map->fm_extents[mapped - 1].fe_flags & FIEMAP_EXTENT_LAST)) break;
    const uint64_t next = out.back().logical + out.back().length;
    if (next <= at) return std::nullopt;  // a map that does not move on
    at = next;
  }
  return out;
}

bool SameLayout(const ExtentMap& before, const ExtentMap& after,
                const std::vector<ByteRange>& ranges) {
  // Each byte of a range that a data extent of `before` maps is looked up in
  // `after`: the extent there must hold it at the same distance from its
  // logical start as before. All three lists are in order, so one pass
  // over each does.
  size_t b = 0, a = 0;
  for (const ByteRange& range : ranges) {
    while (b > 0 && before[b - 1].logical + before[b - 1].length > range.start) --b;
    for (; b < before.size() && before[b].logical < range.end; ++b) {
      const Extent& old = before[b];
      if (!HoldsData(old)) continue;
      uint64_t at = std::max(old.logical, range.start);
      const uint64_t stop = std::min(old.logical + old.length, range.end);
      while (at < stop) {
        while (a > 0 && after[a - 1].logical + after[a - 1].length > at) --a;
        while (a < after.size() && after[a].logical + after[a].length <= at) ++a;
        if (a == after.size() || after[a].logical > at) return false;
        const Extent& now = after[a];
        if ((now.flags &
             (FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED | FIEMAP_EXTENT_UNKNOWN)) ||
            now.physical - now.logical != old.physical - old.logical)
          return false;
        at = std::min(stop, now.logical + now.length);
      }
    }
  }
  return true;
}

HostDataReach AskDataReach(int fd, uint64_t inode, long fsType, int64_t length, bool journaled) {
  HostDataReach reach;
  if (CopiesOnEveryWrite(fsType)) {
    reach.limit = ReachLimit::kCopyOnWrite;
    return reach;
  }
  if (KeepsDataInPlace(fsType)) return reach;
  if (fsType == static_cast<long>(BTRFS_SUPER_MAGIC)) {
    // Without the no-copy-on-write attribute, or when the attribute cannot
    // be read, btrfs writes a copy.
    const std::optional<int> flags = FileFlags(fd);
    if (!flags || !(*flags & FS_NOCOW_FL)) {
      reach.limit = ReachLimit::kCopyOnWrite;
      return reach;
    }
    if (BtrfsSnapshotCopies(fd, inode)) {
      reach.limit = ReachLimit::kSnapshotted;
      return reach;
    }
  }
  if (fsType == static_cast<long>(EXT4_SUPER_MAGIC)) {
    // The journal may hold copies of data it journals, by the mount or by
    // the file's own attribute, and a read-back cannot pass the cache.
    const std::optional<int> flags = journaled ? std::nullopt : FileFlags(fd);
    if (journaled || (flags && (*flags & FS_JOURNAL_DATA_FL))) {
      reach.limit = ReachLimit::kJournaled;
      return reach;
    }
  }
  reach.map = MapExtents(fd, 0, FIEMAP_MAX_OFFSET);
  if (!reach.map) {
    reach.limit = ReachLimit::kCannotTell;
    return reach;
  }
  uint64_t covered = 0;  // the extents so far reach without a gap up to here
  for (const Extent& extent : *reach.map) {
    // Space a file system keeps ready past the end holds none of the data.
    if (extent.logical >= static_cast<uint64_t>(std::max<int64_t>(length, 0))) break;
    if (ReachLimit limit = ExtentLimit(extent.flags); limit != ReachLimit::kInReach) {
      reach.limit = limit;
      return reach;
    }
    if (extent.logical == covered && HoldsData(extent)) covered = extent.logical + extent.length;
  }
  reach.noHoles = covered >= static_cast<uint64_t>(std::max<int64_t>(length, 0));
  return reach;
}

}  // namespace nv
