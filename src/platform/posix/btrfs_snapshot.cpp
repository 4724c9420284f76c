/*
 * Tells whether btrfs would copy a file's data on its next write, by comparing transaction
 * generations. BtrfsSnapshotCopies finds the subvolume tree behind the descriptor, reads the last
 * snapshot's generation from that tree's root item, then walks the file's extent items until one
 * is old enough. Both reads go through SearchBtrfsTree, and a refused ioctl ends in false.
 */
#include "platform/posix/btrfs_snapshot.h"

#include <endian.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nv {

namespace {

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
    // The kernel overwrites this with the number of items it found, so it is set again for each
    // round.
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
    // Adding one to the largest offset would wrap to 0 and start the search over.
    if (last == UINT64_MAX) return true;
    key.min_offset = last + 1;
  }
}

// A little-endian field of a btrfs item.
uint64_t Le64At(const unsigned char* item, size_t offset) {
  // Items lie unaligned in the search buffer, so the bytes are copied out, not read through a
  // pointer.
  uint64_t value = 0;
  std::memcpy(&value, item + offset, sizeof value);
  return le64toh(value);
}

}  // namespace

bool BtrfsSnapshotCopies(int fd, uint64_t inode) {
  struct btrfs_ioctl_ino_lookup_args lookup {};
  // With treeid left at 0, the kernel fills in the subvolume that holds fd.
  lookup.objectid = BTRFS_FIRST_FREE_OBJECTID;
  if (::ioctl(fd, BTRFS_IOC_INO_LOOKUP, &lookup) != 0) return false;
  uint64_t lastSnapshot = 0;
  const bool rootRead =
      SearchBtrfsTree(fd, BTRFS_ROOT_TREE_OBJECTID, lookup.treeid, BTRFS_ROOT_ITEM_KEY,
                      [&](const unsigned char* item, uint32_t length) {
                        const size_t at = offsetof(struct btrfs_root_item, last_snapshot);
                        if (length >= at + 8) lastSnapshot = Le64At(item, at);
                        return false;
                      });
  if (!rootRead || lastSnapshot == 0) return false;
  bool copies = false;
  SearchBtrfsTree(fd, lookup.treeid, inode, BTRFS_EXTENT_DATA_KEY,
                  [&](const unsigned char* item, uint32_t length) {
                    const size_t type = offsetof(struct btrfs_file_extent_item, type);
                    const size_t disk = offsetof(struct btrfs_file_extent_item, disk_bytenr);
                    // An inline extent carries its data where disk_bytenr would be, so the type is
                    // tested before that field is read.
                    if (length < disk + 8 || item[type] == BTRFS_FILE_EXTENT_INLINE) return true;
                    // A hole has no place on the disk.
                    if (Le64At(item, disk) == 0) return true;
                    // The generation is the item's first field: with a last snapshot at 100, an
                    // extent of 100 is copied, one of 101 is not.
                    copies = Le64At(item, 0) <= lastSnapshot;
                    return !copies;
                  });
  return copies;
}

}  // namespace nv
