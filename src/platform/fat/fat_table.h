#pragma once

#include <cstdint>
#include <vector>

#include "platform/fat/fat_boot_sector.h"
#include "platform/fat/fat_image_file.h"

namespace nv {

// The file allocation table of a volume. The active copy is held in memory;
// changes go to the held copy and are written out by Flush to every copy
// (to the active one alone when FAT32 mirroring is off). On FAT32 the free
// cluster count of the FSInfo sector follows every change, or is marked
// unknown when it was not believable.
class FatTable {
 public:
  FatTable(FatImageFile& image, const FatGeometry& geometry);

  // Reads the active copy; 0 or 162.
  int Load();

  // Follows the chain that starts at `first` and lists its clusters. An
  // empty chain (first 0) is fine. 162 when the chain leaves the data area,
  // meets a free, reserved or bad entry, is longer than the volume (a loop),
  // or is cross-linked: another chain of the FAT runs into one of its
  // clusters, so freeing or writing it would damage that other chain.
  int Chain(uint32_t first, std::vector<uint32_t>& out) const;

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
    if (g_.IsDataCluster(cluster) && Get(cluster) == 0) held_[cluster] = true;
  }
  bool IsFree(uint32_t cluster) const { return Get(cluster) == 0; }
  // Marks a cluster that the chains of two entries hold: every chain
  // through it gives 162 from now on.
  void MarkShared(uint32_t cluster) { shared_[cluster] = true; }

  // Writes the changed sectors to the FAT copies and the free count; 0 or
  // the write's code.
  int Flush();

 private:
  uint32_t Get(uint32_t cluster) const;
  void Set(uint32_t cluster, uint32_t value);
  void MarkDirty(uint64_t byteOffset);
  void Link(uint32_t target, int change);

  FatImageFile& image_;
  const FatGeometry& g_;
  std::vector<uint8_t> fat_;
  std::vector<bool> dirtySectors_;
  // Per cluster, how many FAT entries point at it (255: that many or more,
  // and never counted down again).
  std::vector<uint8_t> linksTo_;
  // Clusters that a chain met free: a damaged entry still holds them.
  mutable std::vector<bool> held_;
  // Clusters that two entries' chains hold (cross-linked at their start).
  std::vector<bool> shared_;
  int64_t freedSinceFlush_ = 0;  // clusters freed less clusters taken
  uint32_t nextFree_ = 2;         // where the search for a free cluster goes on
  bool full_ = false;             // no cluster was free at the last search, none freed since
};

}  // namespace nv
