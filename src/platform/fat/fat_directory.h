#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fat/fat_boot_sector.h"
#include "platform/fat/fat_image_file.h"
#include "platform/fat/fat_slot.h"
#include "platform/fat/fat_table.h"

namespace nv {

// The local date and time now, packed as a slot holds it (1980 at the
// earliest, seconds in steps of two).
uint32_t FatTimestampNow();

// A directory may hold at most this many slots.
inline constexpr size_t kMaxDirectorySlots = 65536;

// The slots of one directory: the fixed root of FAT12/16, or the clusters of
// a directory's chain (the FAT32 root included).
class FatDirectory {
 public:
  // firstCluster 0 opens the root. 162 when the chain is damaged.
  Status Open(const FatGeometry& g, const FatTable& table, uint32_t firstCluster);
  // Opens a subdirectory for reading only, as far as its chain reaches
  // (FatTable::Reach): a chain that is damaged further on, or shared with
  // another, still gives the slots of every cluster it reaches. 162 when it
  // reaches no cluster or too many.
  Status OpenReached(const FatGeometry& g, const FatTable& table, uint32_t firstCluster);

  // The cluster that identifies the directory: 0 for a fixed root.
  uint32_t FirstCluster() const { return firstCluster_; }
  bool IsRoot() const { return isRoot_; }
  size_t SlotCount() const { return slotCount_; }
  uint64_t SlotOffset(size_t i) const;

  // All slots in order, SlotCount() * 32 bytes.
  Status ReadAll(const FatImageFile& image, std::vector<uint8_t>& out) const;
  // Slots [first, first + count), which must not cross a cluster: any run
  // that starts at a multiple of 16 and holds at most 16 slots.
  Status ReadRun(const FatImageFile& image, size_t first, size_t count, uint8_t* out) const;
  Status ReadSlot(const FatImageFile& image, size_t i, uint8_t* slot) const;
  Status WriteSlot(FatImageFile& image, size_t i, const uint8_t* slot) const;
  // Slots [first, first + count) from `slots`, in slot order and in as few
  // writes as their places on the image allow: one write for slots that
  // stand side by side (a cluster, the fixed root, clusters that follow one
  // another), so a run that is all in one place changes at once.
  Status WriteSlots(FatImageFile& image, size_t first, size_t count, const uint8_t* slots) const;

  // Adds a cluster of empty slots at the end of a directory's chain: the
  // cluster is cleared while it is still free, then taken and linked in the
  // FAT copies. 5 for the fixed root or when the volume is full.
  Status Extend(FatImageFile& image, FatTable& table);

  // The long-name slots that belong to the short entry `shortEntry` at
  // `shortSlot`: the run just before it whose order numbers count up from 1
  // and whose checksum is that of the short name.
  Status LongNameSlotsOf(const FatImageFile& image, size_t shortSlot, const uint8_t* shortEntry,
                         std::vector<size_t>& out) const;

 private:
  const FatGeometry* g_ = nullptr;
  bool isRoot_ = false;
  bool fixed_ = false;
  uint32_t firstCluster_ = 0;
  std::vector<uint32_t> clusters_;
  size_t slotCount_ = 0;
  size_t slotsPerCluster_ = 0;
};

}  // namespace nv
