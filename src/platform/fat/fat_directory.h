#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fat/fat_boot_sector.h"
#include "platform/fat/fat_image_file.h"
#include "platform/fat/fat_table.h"

namespace nv {

inline constexpr size_t kFatSlotSize = 32;

// Reading one 32-byte directory slot.
namespace fat_slot {
inline constexpr uint8_t kEnd = 0x00;
inline constexpr uint8_t kDeleted = 0xE5;
inline constexpr uint8_t kLongNameAttr = 0x0F;

inline bool IsEnd(const uint8_t* s) { return s[0] == kEnd; }
inline bool IsDeleted(const uint8_t* s) { return s[0] == kDeleted; }
inline bool IsLongName(const uint8_t* s) { return (s[11] & 0x3F) == kLongNameAttr; }
// A slot that names a file, a directory or the volume label.
inline bool IsShortEntry(const uint8_t* s) {
  return !IsEnd(s) && !IsDeleted(s) && !IsLongName(s);
}

// "NAME.EXT" with the blanks of each field dropped, no dot without an
// extension; a leading 0x05 stands for 0xE5. "." and ".." come as stored.
// The volume label takes the same form: its 11 characters split 8 + 3.
std::string ShortName(const uint8_t* s);
uint32_t FirstCluster(const uint8_t* s, int fatType);
void SetFirstCluster(uint8_t* s, int fatType, uint32_t cluster);
uint32_t Size(const uint8_t* s);
void SetSize(uint8_t* s, uint32_t size);
// Date in the high word, time in the low word.
uint32_t DateTime(const uint8_t* s);
// The checksum of the 11 name bytes that long-name slots carry.
uint8_t NameChecksum(const uint8_t* s);
// Sets the write date and time, and the creation date and time and the
// access date when `created`, to the packed local date/time `stamp`.
void SetTimes(uint8_t* s, uint32_t stamp, bool created);
// The 11 name bytes of a valid 8.3 name: name and extension padded with
// blanks, a leading 0xE5 stored as 0x05.
void SetName(uint8_t* s, const std::string& name);
}  // namespace fat_slot

// The local date and time now, packed as a slot holds it (1980 at the
// earliest, seconds in steps of two).
uint32_t FatTimestampNow();

// The slots of one directory: the fixed root of FAT12/16, or the clusters of
// a directory's chain (the FAT32 root included).
class FatDirectory {
 public:
  // firstCluster 0 opens the root. 162 when the chain is damaged.
  int Open(const FatGeometry& g, const FatTable& table, uint32_t firstCluster);

  // The cluster that identifies the directory: 0 for a fixed root.
  uint32_t firstCluster() const { return firstCluster_; }
  bool isRoot() const { return isRoot_; }
  size_t slotCount() const { return slotCount_; }
  uint64_t SlotOffset(size_t i) const;

  // All slots in order, slotCount() * 32 bytes.
  int ReadAll(const FatImageFile& image, std::vector<uint8_t>& out) const;
  // Slots [first, first + count), which must not cross a cluster: any run
  // that starts at a multiple of 16 and holds at most 16 slots.
  int ReadRun(const FatImageFile& image, size_t first, size_t count, uint8_t* out) const;
  int ReadSlot(const FatImageFile& image, size_t i, uint8_t* slot) const;
  int WriteSlot(FatImageFile& image, size_t i, const uint8_t* slot) const;

  // Adds a cluster of empty slots at the end of a directory's chain: the
  // cluster is cleared while it is still free, then taken and linked in the
  // FAT copies. 5 for the fixed root or when the volume is full.
  int Extend(FatImageFile& image, FatTable& table);

  // The long-name slots that belong to the short entry `shortEntry` at
  // `shortSlot`: the run just before it whose order numbers count up from 1
  // and whose checksum is that of the short name.
  int LongNameSlotsOf(const FatImageFile& image, size_t shortSlot, const uint8_t* shortEntry,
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
