#pragma once

// Whether a write in place reaches the blocks that hold an open host file's
// data, as far as the file system holding it tells: by its type, by an
// attribute of the file, and by the file's extent map.

#include <cstdint>

namespace nv {

// True on a file system whose writes never reach the file the lookup found
// (an overlay writes a copy into its upper layer and leaves the lower
// layer's file whole): a file there is opened for reading only, since
// opening it for writing would make the copy.
bool WritesGoToACopy(long fsType);

// The statfs type of the file system that holds the open descriptor; 0 when
// it cannot be told.
long FsTypeOf(int fd);

struct HostDataReach {
  // A write in place would not reach the blocks that hold the data: the file
  // system writes a copy elsewhere, shares the blocks with another file or a
  // snapshot, stores them encoded, or keeps them inside its metadata.
  bool outOfReach = false;
  // The extent map was asked and showed data from 0 to the length without a
  // gap: the file has no hole to look for.
  bool noHoles = false;
};

// Asks about the open file `fd` of `length` bytes on a file system of statfs
// type `fsType`; `small` when the file is not longer than one block, so
// that the file system may keep its data inside the inode. A file system
// that cannot tell gives "in reach".
HostDataReach AskDataReach(int fd, long fsType, int64_t length, bool small);

}  // namespace nv
