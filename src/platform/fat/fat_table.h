#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/fat/fat_boot_sector.h"
#include "platform/fat/fat_image_file.h"

namespace nv {

// The file allocation table of a volume. Entries are read from the active
// copy on demand, through a cache of a few blocks, so a volume of any
// cluster count costs the same few blocks of memory for its FAT; per
// cluster only two bits are held (how many FAT entries point at it).
// Changes go to cached blocks that stay until Flush writes their changed
// sectors to every copy (to the active one alone when FAT32 mirroring is
// off). On FAT32 the free cluster count of the FSInfo sector follows every
// change, or is marked unknown when it was not believable.
//
// Flush writes in an order that leaves the image whole wherever the
// program stops between two writes: the free count is marked unknown
// before the first FAT sector changes and set once the last one has (or,
// when the caller changes a slot in the same step, once that is done); the
// first copy is written whole before the others, which only lag behind it;
// and within a copy, sectors that take clusters go before sectors that
// link them, which go before sectors that free them, so no chain ever
// leads to a cluster the FAT shows free.
class FatTable {
 public:
  FatTable(FatImageFile& image, const FatGeometry& geometry);

  // Reads the active copy once through and counts the links; 0 or 162.
  Status Load();

  // Follows the chain that starts at `first` and lists its clusters. An
  // empty chain (first 0) is fine. 162 when the chain leaves the data area,
  // meets a free, reserved or bad entry, is longer than the volume (a loop)
  // or than a 4 GiB file, or is cross-linked: another chain of the FAT runs into one of its
  // clusters, so freeing or writing it would damage that other chain.
  Status Chain(uint32_t first, std::vector<uint32_t>& out) const;
  // The clusters a directory's chain reaches, for reading only: followed
  // from `first` as long as it stays in the data area, whatever else points
  // at them, up to an end mark or a value that leads nowhere (free, bad,
  // out of range). False when not even `first` is a data cluster, or the
  // chain is longer than `maxClusters` (a loop, or more than a directory
  // can hold): then the directory cannot be read whole.
  bool Reach(uint32_t first, size_t maxClusters, std::vector<uint32_t>& out) const;

  // Marks the clusters free / makes `last` the end of its chain, in the held
  // copy; Flush writes them out.
  void Free(const std::vector<uint32_t>& clusters);
  void EndChainAt(uint32_t last);
  // Takes a free cluster and makes it the end of a chain of its own; when
  // `previous` is not 0, links it after that cluster. 0 when the volume has
  // no free cluster left. A free cluster that a damaged chain still holds
  // (another FAT entry points at it, or a chain met it free) is never
  // taken: writing it would overwrite what that file or directory holds.
  // The search goes on from the cluster taken last, so growing a file
  // cluster by cluster costs one pass over the table; once it has found
  // nothing, it gives 0 at once until a cluster is freed, so the writes of a
  // log on a full volume cost no pass each.
  uint32_t Allocate(uint32_t previous);

  // Keeps a cluster that a directory entry starts at from being taken when
  // the FAT shows it free (a damaged entry).
  void HoldIfFree(uint32_t cluster) {
    if (g_.IsDataCluster(cluster) && Get(cluster) == 0) Hold(cluster);
  }
  bool IsFree(uint32_t cluster) const { return Get(cluster) == 0; }
  // Marks a cluster that the chains of two entries hold: every chain
  // through it gives 162 from now on.
  void MarkShared(uint32_t cluster) { Hold(cluster); }

  // Writes the changed sectors to the FAT copies and then the free count;
  // 0 or the write's code, 162 when a FAT sector could not be read. With
  // `settle` false the free count stays unknown until SettleFreeCount: for
  // a caller whose step ends with a slot write.
  Status Flush(bool settle = true);

  // A step that frees or takes clusters and writes a slot first (an entry
  // deleted or cut) marks the free count unknown before that write: from
  // the slot write on, until the FAT follows, the count that fsck finds
  // differs from both the old and the new one. Nothing when the count is
  // unknown already, or there is none (FAT12/16, no FSInfo).
  Status MarkFreeCountUnknown();
  // Writes the free count that the changes flushed so far leave.
  Status SettleFreeCount();

 private:
  // A block of the active FAT copy as read, with the sectors changed since.
  struct Block {
    std::vector<uint8_t> bytes;
    std::vector<bool> dirtySectors;
    // Per changed sector, the first of its kinds of change (kTakes,
    // kLinks, kFrees), which decides when it is written.
    std::vector<uint8_t> sectorKind;
    bool dirty = false;
    uint64_t lastUse = 0;
  };

  uint32_t Get(uint32_t cluster) const;
  void Set(uint32_t cluster, uint32_t value);
  // One byte of the active copy; false when its block cannot be read.
  bool ReadByte(uint64_t offset, uint8_t& out) const;
  void WriteByte(uint64_t offset, uint8_t value);
  uint8_t writeKind_ = kLinks;  // the kind of change that WriteByte makes
  Block* BlockAt(uint64_t index) const;
  // Lets the clean block used longest ago go, and gives it back for reuse.
  Block EvictCleanBlock() const;
  // The kinds of change to a FAT entry, in the order they are written: a
  // free cluster taken, a taken one linked elsewhere, a taken one freed.
  static constexpr uint8_t kTakes = 0;
  static constexpr uint8_t kLinks = 1;
  static constexpr uint8_t kFrees = 2;
  // Writes the changed sectors of `kind` of the block to FAT copy `copy`.
  Status FlushSectors(uint64_t index, const Block& block, uint32_t copy, uint8_t kind);
  // Where the FSInfo free count stands while a change is under way.
  struct FreeCountUpdate {
    bool pending = false;  // marked unknown, to be set
    uint64_t at = 0;       // the free count's offset in the image
    uint32_t count = 0;    // what it said before
    int64_t freed = 0;     // clusters freed less clusters taken since, flushed
  };
  FreeCountUpdate countUpdate_;

  // Link counts: 0, 1, or kMany (two or more, a damaged chain, or held for
  // a damaged entry), never counted down from kMany.
  static constexpr uint8_t kMany = 2;
  uint8_t Links(uint32_t c) const { return (links_[c / 4] >> (2 * (c % 4))) & 3; }
  void SetLinks(uint32_t c, uint8_t n) const;
  void Link(uint32_t target, int change);
  void Hold(uint32_t cluster) const { SetLinks(cluster, kMany); }
  void CountLinks(uint32_t first, uint32_t end);

  FatImageFile& image_;
  const FatGeometry& g_;
  mutable std::unordered_map<uint64_t, Block> blocks_;
  mutable uint64_t useClock_ = 0;
  // The block found last, looked at first (elements of the map stay put).
  mutable uint64_t lastIndex_ = 0;
  mutable Block* lastBlock_ = nullptr;
  mutable bool readFailed_ = false;
  bool writeFailed_ = false;
  // Four clusters a byte, two bits each.
  mutable std::vector<uint8_t> links_;
  int64_t freedSinceFlush_ = 0;  // clusters freed less clusters taken
  uint32_t nextFree_ = 2;        // where the search for a free cluster goes on
  bool full_ = false;            // no cluster was free at the last search, none freed since
};

}  // namespace nv
