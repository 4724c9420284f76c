#include "platform/posix/data_reach.h"

#include <endian.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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

// The items of one key type and object of a btrfs tree, by the search that
// root may make (BTRFS_IOC_TREE_SEARCH); `each` gets each item's bytes and
// returns false to stop. False when the search is refused.
template <typename Each>
bool SearchBtrfsTree(int fd, uint64_t tree, uint64_t object, uint32_t type, Each each) {
  struct btrfs_ioctl_search_args args {};
  struct btrfs_ioctl_search_key& key = args.key;
  key.tree_id = tree;
  key.min_objectid = key.max_objectid = object;
  key.min_type = key.max_type = type;
  key.max_offset = UINT64_MAX;
  key.max_transid = UINT64_MAX;
  for (;;) {
    key.nr_items = 4096;
    if (::ioctl(fd, BTRFS_IOC_TREE_SEARCH, &args) != 0) return false;
    if (key.nr_items == 0) return true;
    size_t at = 0;
    uint64_t last = 0;
    for (uint32_t i = 0; i < key.nr_items; ++i) {
      struct btrfs_ioctl_search_header header;
      if (at + sizeof header > sizeof args.buf) return true;
      std::memcpy(&header, args.buf + at, sizeof header);
      at += sizeof header;
      if (at + header.len > sizeof args.buf) return true;
      last = header.offset;
      if (header.objectid == object && header.type == type &&
          !each(reinterpret_cast<const unsigned char*>(args.buf + at), header.len))
        return true;
      at += header.len;
    }
    if (last == UINT64_MAX) return true;
    key.min_offset = last + 1;
  }
}

// A little-endian field of a btrfs item.
uint64_t Le64At(const unsigned char* item, size_t offset) {
  uint64_t value = 0;
  std::memcpy(&value, item + offset, sizeof value);
  return le64toh(value);
}

// True when btrfs will copy a no-copy-on-write file on its next write
// although nothing shares its extents any more: an extent written in or
// before the transaction of its subvolume's last snapshot is taken for one
// the snapshot shares (btrfs's check compares the two generations). Read
// from the trees where root may search them; false when they cannot be
// read.
bool BtrfsSnapshotCopies(int fd) {
  struct btrfs_ioctl_ino_lookup_args lookup {};
  lookup.objectid = BTRFS_FIRST_FREE_OBJECTID;
  struct stat st {};
  if (::ioctl(fd, BTRFS_IOC_INO_LOOKUP, &lookup) != 0 || ::fstat(fd, &st) != 0) return false;
  uint64_t lastSnapshot = 0;
  const bool rootRead = SearchBtrfsTree(
      fd, BTRFS_ROOT_TREE_OBJECTID, lookup.treeid, BTRFS_ROOT_ITEM_KEY,
      [&](const unsigned char* item, uint32_t length) {
        const size_t at = offsetof(struct btrfs_root_item, last_snapshot);
        if (length >= at + 8) lastSnapshot = Le64At(item, at);
        return false;
      });
  if (!rootRead || lastSnapshot == 0) return false;
  bool copies = false;
  SearchBtrfsTree(fd, lookup.treeid, st.st_ino, BTRFS_EXTENT_DATA_KEY,
                  [&](const unsigned char* item, uint32_t length) {
                    const size_t type = offsetof(struct btrfs_file_extent_item, type);
                    const size_t disk = offsetof(struct btrfs_file_extent_item, disk_bytenr);
                    if (length < disk + 8 || item[type] == BTRFS_FILE_EXTENT_INLINE) return true;
                    // A hole has no place on the disk.
                    if (Le64At(item, disk) == 0) return true;
                    copies = Le64At(item, 0) <= lastSnapshot;
                    return !copies;
                  });
  return copies;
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
  alignas(struct fiemap) unsigned char buffer[sizeof(struct fiemap) +
                                              kBatch * sizeof(struct fiemap_extent)];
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

bool SameLayout(const ExtentMap& before, const ExtentMap& after, const std::vector<ByteRange>& ranges) {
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
        if ((now.flags & (FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED |
                          FIEMAP_EXTENT_UNKNOWN)) ||
            now.physical - now.logical != old.physical - old.logical)
          return false;
        at = std::min(stop, now.logical + now.length);
      }
    }
  }
  return true;
}

HostDataReach AskDataReach(int fd, long fsType, int64_t length, bool journaled) {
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
    if (BtrfsSnapshotCopies(fd)) {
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
