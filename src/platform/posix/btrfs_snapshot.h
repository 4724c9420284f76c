#pragma once

// What btrfs's trees tell of a file that FIEMAP does not: whether its
// subvolume was snapshotted after the file's data was written.

#include <cstdint>

namespace nv {

// True when btrfs will copy the no-copy-on-write file open as `fd` on its
// next write (`inode` its inode number) although nothing shares its extents any more: an extent
// written in or before the transaction of its subvolume's last snapshot is
// taken for one the snapshot shares (btrfs's check compares the two
// generations), also once the snapshot is deleted. Read from the trees
// where the process may search them (as root); false when they cannot be
// read.
bool BtrfsSnapshotCopies(int fd, uint64_t inode);

}  // namespace nv
