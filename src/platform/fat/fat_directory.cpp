/*
 * Presents a FAT directory as numbered slots, whether they lie in the fixed root area or along a
 * cluster chain. Open or OpenReached has to succeed first, since they set the geometry, cluster
 * list and slot count that the reads and writes rely on. SlotOffset maps a slot number to its
 * place in the image, and Extend adds a cluster at the end. The geometry is held by pointer, so it
 * must outlive the directory.
 */
#include "platform/fat/fat_directory.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "dos/date_time.h"
#include "platform/disk/drive.h"

namespace nv {

uint32_t FatTimestampNow() { return PackDosDateTime(std::time(nullptr)); }

// A first cluster of 0 stands for the root: the fixed area on FAT12/16, the chain from
// g.rootCluster on FAT32.
Status FatDirectory::Open(const FatGeometry& g, const FatTable& table, uint32_t firstCluster) {
  g_ = &g;
  isRoot_ = firstCluster == 0;
  fixed_ = isRoot_ && g.fatType != 32;
  clusters_.clear();
  slotsPerCluster_ = g.ClusterBytes() / kFatSlotSize;
  if (fixed_) {
    firstCluster_ = 0;
    slotCount_ = g.rootEntryCount;
    return dos_error::kOk;
  }
  firstCluster_ = isRoot_ ? g.rootCluster : firstCluster;
  // A directory always has at least one cluster.
  if (!g.IsDataCluster(firstCluster_)) return dos_error::kDeviceError;
  Status rc = table.Chain(firstCluster_, clusters_);
  if (rc != 0) return rc;
  slotCount_ = clusters_.size() * slotsPerCluster_;
  return dos_error::kOk;
}

// Unlike Open, does not take cluster 0 for the root, and bounds the walk. The bound is rounded up
// to whole clusters, so kMaxDirectorySlots slots still fit.
Status FatDirectory::OpenReached(const FatGeometry& g, const FatTable& table,
                                 uint32_t firstCluster) {
  g_ = &g;
  isRoot_ = false;
  fixed_ = false;
  firstCluster_ = firstCluster;
  slotsPerCluster_ = g.ClusterBytes() / kFatSlotSize;
  size_t maxClusters = (kMaxDirectorySlots + slotsPerCluster_ - 1) / slotsPerCluster_;
  if (!table.Reach(firstCluster, maxClusters, clusters_)) return dos_error::kDeviceError;
  slotCount_ = clusters_.size() * slotsPerCluster_;
  return dos_error::kOk;
}

// Does no range check; `i` must be below the slot count. With 16 slots per cluster, slot 35 is
// slot 3 of clusters_[2].
uint64_t FatDirectory::SlotOffset(size_t i) const {
  if (fixed_) return g_->RootOffset() + uint64_t{i} * kFatSlotSize;
  return g_->ClusterOffset(clusters_[i / slotsPerCluster_]) +
         uint64_t{i % slotsPerCluster_} * kFatSlotSize;
}

Status FatDirectory::ReadAll(const FatImageFile& image, std::vector<uint8_t>& out) const {
  out.assign(slotCount_ * kFatSlotSize, 0);
  if (fixed_) return image.Read(g_->RootOffset(), out.data(), out.size());
  size_t clusterBytes = g_->ClusterBytes();
  // The clusters may be scattered over the image, but their bytes land in chain order, so slot i
  // starts at i * kFatSlotSize in `out`.
  for (size_t k = 0; k < clusters_.size(); ++k) {
    Status rc = image.Read(g_->ClusterOffset(clusters_[k]), &out[k * clusterBytes], clusterBytes);
    if (rc != 0) return rc;
  }
  return dos_error::kOk;
}

Status FatDirectory::ReadSlot(const FatImageFile& image, size_t i, uint8_t* slot) const {
  if (i >= slotCount_) return dos_error::kDeviceError;
  return image.Read(SlotOffset(i), slot, kFatSlotSize);
}

Status FatDirectory::WriteSlot(FatImageFile& image, size_t i, const uint8_t* slot) const {
  if (i >= slotCount_) return dos_error::kDeviceError;
  return image.Write(SlotOffset(i), slot, kFatSlotSize);
}

Status FatDirectory::WriteSlots(FatImageFile& image, size_t first, size_t count,
                                const uint8_t* slots) const {
  // Compared by subtraction because first + count could overflow.
  if (first > slotCount_ || count > slotCount_ - first) return dos_error::kDeviceError;
  for (size_t i = 0; i < count;) {
    size_t n = 1;
    // Joins slots that are adjacent in the image into one write. With 16 slots per cluster and the
    // chain 5, 6, 9, writing slots 10 to 40 takes two writes: 10 to 31, then 32 to 40.
    while (i + n < count && SlotOffset(first + i + n) == SlotOffset(first + i) + n * kFatSlotSize)
      ++n;
    Status rc = image.Write(SlotOffset(first + i), slots + i * kFatSlotSize, n * kFatSlotSize);
    if (rc != 0) return rc;
    i += n;
  }
  return dos_error::kOk;
}

Status FatDirectory::Extend(FatImageFile& image, FatTable& table) {
  if (fixed_ || clusters_.empty()) return dos_error::kAccessDenied;
  // Taken in the held FAT only: the copies on the medium still show the
  // cluster free while it is cleared, so no directory ever holds stale slots.
  uint32_t c = table.Allocate(clusters_.back());
  if (c == 0) return dos_error::kAccessDenied;
  std::vector<uint8_t> zeros(g_->ClusterBytes(), 0);
  Status rc = image.Write(g_->ClusterOffset(c), zeros.data(), zeros.size());
  if (rc != 0) {
    // Undoes the allocation in the held FAT, so the chain ends again at the old last cluster.
    table.Free({c});
    table.EndChainAt(clusters_.back());
    return rc;
  }
  rc = table.Flush();
  if (rc != 0) return rc;
  // Counted only once the FAT is flushed. The old slot count is now the number of the first new
  // slot, which TakeFreeSlot hands out.
  clusters_.push_back(c);
  slotCount_ += slotsPerCluster_;
  return dos_error::kOk;
}

// Reads in one piece from the first slot's offset, so the caller must pass a run whose slots are
// adjacent in the image.
Status FatDirectory::ReadRun(const FatImageFile& image, size_t first, size_t count,
                             uint8_t* out) const {
  if (first > slotCount_ || count > slotCount_ - first) return dos_error::kDeviceError;
  // An empty run may start at the slot count, where SlotOffset would index past the last cluster.
  if (count == 0) return dos_error::kOk;
  return image.Read(SlotOffset(first), out, count * kFatSlotSize);
}

Status FatDirectory::LongNameSlotsOf(const FatImageFile& image, size_t shortSlot,
                                     const uint8_t* shortEntry, std::vector<size_t>& out) const {
  out.clear();
  uint8_t sum = fat_slot::NameChecksum(shortEntry);
  uint8_t expected = 1;
  uint8_t s[kFatSlotSize];
  // Walks back from the short entry, as part 1 of a long name stands right before it. For a
  // three-part name with its short entry in slot 8, `out` gets 7, 6, 5.
  for (size_t i = shortSlot; i-- > 0 && expected <= fat_slot::kMaxLongNameSlots;) {
    Status rc = ReadSlot(image, i, s);
    if (rc != 0) return rc;
    if (fat_slot::IsDeleted(s) || fat_slot::IsEnd(s) || !fat_slot::IsLongName(s)) break;
    // A wrong order or checksum means the slot belongs to another name; the slots matched so far
    // stay in `out`.
    if (fat_slot::LongOrder(s) != expected || fat_slot::LongChecksum(s) != sum) break;
    out.push_back(i);
    if (fat_slot::IsLastLongSlot(s)) break;  // the first slot of the long name
    ++expected;
  }
  return dos_error::kOk;
}

}  // namespace nv
