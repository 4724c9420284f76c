#pragma once

// Whether a write in place reaches the blocks that hold an open host file's
// data, as far as the file system holding it tells: by its type, by an
// attribute of the file, and by the file's extent map; and, after the
// overwrite, whether it stayed where the data lay.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace nv {

// True on a file system whose writes never reach the file the lookup found
// (an overlay writes a copy into its upper layer and leaves the lower
// layer's file whole): a file there is opened for reading only, since
// opening it for writing would make the copy.
bool WritesGoToACopy(long fsType);

// The statfs type of the file system that holds the open descriptor; 0 when
// it cannot be told.
long FsTypeOf(int fd);

// True when the file system on device `dev`, of statfs type `fsType`, is
// mounted to write file data through its journal (ext4's data=journal), as
// /proc/self/mountinfo shows its options.
bool MountJournalsData(dev_t dev, long fsType);

// Why a write in place would not reach a file's data; kInReach when it
// would.
enum class ReachLimit {
  kInReach,
  kCopyOnWrite,  // the file system writes a copy elsewhere
  kShared,       // an extent is shared with another file or a snapshot
  kEncoded,      // an extent is stored encoded (compressed)
  kInline,       // data kept inside the file system's metadata
  kJournaled,    // data is written through the journal too
  kCannotTell,   // the file system does not show where the data lies
  kSnapshotted,  // btrfs: written before its subvolume's last snapshot, so
                 // copied on the next write even with nothing sharing it
};

// One extent of a file as FIEMAP gives it.
struct Extent {
  uint64_t logical = 0;
  uint64_t physical = 0;
  uint64_t length = 0;
  uint32_t flags = 0;
};
using ExtentMap = std::vector<Extent>;

// A range of bytes of a file, [start, end).
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

// The extents of the open file that touch [start, start + length), in
// order, with its dirty pages written out first so that every extent has
// its place; nothing when the file system cannot map them.
std::optional<ExtentMap> MapExtents(int fd, uint64_t start, uint64_t length);

// True when every byte inside `ranges` (in order, not overlapping) that
// `before` maps to a place on the device, `after` maps to the same place:
// an overwrite between the two maps stayed where the data lay.
bool SameLayout(const ExtentMap& before, const ExtentMap& after,
                const std::vector<ByteRange>& ranges);

struct HostDataReach {
  ReachLimit limit = ReachLimit::kInReach;
  // The extent map was asked and showed data from 0 to the length without a
  // gap: the file has no hole to look for.
  bool noHoles = false;
  // The file's extents as they were asked, to compare with after the
  // overwrite; nothing where the file system keeps data in place without a
  // map (tmpfs, FAT) or could not be asked.
  std::optional<ExtentMap> map;
};

// Asks about the open file `fd` (inode number `inode`) of `length` bytes on a file system of statfs
// type `fsType`; `journaled` when that file system is mounted to journal
// data. A file system whose writes are known to stay in place (tmpfs,
// ramfs, FAT) gives "in reach" without a map; any other must show its
// extents, or it cannot tell.
HostDataReach AskDataReach(int fd, uint64_t inode, long fsType, int64_t length, bool journaled);

}  // namespace nv
