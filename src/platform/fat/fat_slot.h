#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nv {

inline constexpr size_t kFatSlotSize = 32;

// The 32-byte slot of a short entry: a file, a directory or the volume
// label. Every field is a byte array, so the struct has no padding and its
// offsets are those of the medium; slots are handled as bytes and read
// through the offsets below, never through a cast.
struct FatShortSlotLayout {
  uint8_t name[8];       // blank-padded; first byte 0x00 end, 0xE5 deleted, 0x05 for 0xE5
  uint8_t extension[3];  // blank-padded
  uint8_t attr;          // dos_attr bits; 0x0F marks a long-name slot
  uint8_t caseFlags;
  uint8_t createHundredths;
  uint8_t createTime[2];
  uint8_t createDate[2];
  uint8_t accessDate[2];
  uint8_t clusterHigh[2];  // FAT32: high word of the first cluster
  uint8_t writeTime[2];
  uint8_t writeDate[2];
  uint8_t clusterLow[2];
  uint8_t size[4];
};
static_assert(sizeof(FatShortSlotLayout) == kFatSlotSize);
static_assert(offsetof(FatShortSlotLayout, attr) == 11);
static_assert(offsetof(FatShortSlotLayout, clusterHigh) == 20);
static_assert(offsetof(FatShortSlotLayout, clusterLow) == 26);
static_assert(offsetof(FatShortSlotLayout, size) == 28);

// A long-name slot: 13 UCS-2 characters of the name in three runs, in
// front of the short slot it belongs to.
struct FatLongSlotLayout {
  uint8_t order;       // 1, 2, ... counting away from the short slot; 0x40 on the last
  uint8_t chars1[10];  // characters 1 to 5
  uint8_t attr;        // 0x0F
  uint8_t type;        // 0
  uint8_t checksum;    // of the short slot's 11 name bytes
  uint8_t chars2[12];  // characters 6 to 11
  uint8_t cluster[2];  // 0
  uint8_t chars3[4];   // characters 12 and 13
};
static_assert(sizeof(FatLongSlotLayout) == kFatSlotSize);
static_assert(offsetof(FatLongSlotLayout, attr) == offsetof(FatShortSlotLayout, attr));
static_assert(offsetof(FatLongSlotLayout, checksum) == 13);
static_assert(offsetof(FatLongSlotLayout, chars2) == 14);
static_assert(offsetof(FatLongSlotLayout, chars3) == 28);

// Reading and writing the fields of one slot, given as its 32 bytes.
namespace fat_slot {
inline constexpr size_t kNameBytes =
    sizeof(FatShortSlotLayout::name) + sizeof(FatShortSlotLayout::extension);
inline constexpr uint8_t kEnd = 0x00;
inline constexpr uint8_t kDeleted = 0xE5;
inline constexpr uint8_t kLongNameAttr = 0x0F;
inline constexpr uint8_t kLongNameLast = 0x40;   // in the order byte
inline constexpr uint8_t kLongNameOrder = 0x3F;  // the order number's bits
inline constexpr size_t kMaxLongNameSlots = 20;

inline uint8_t Attr(const uint8_t* s) { return s[offsetof(FatShortSlotLayout, attr)]; }
inline void SetAttr(uint8_t* s, uint8_t attr) { s[offsetof(FatShortSlotLayout, attr)] = attr; }
inline bool IsEnd(const uint8_t* s) { return s[0] == kEnd; }
inline bool IsDeleted(const uint8_t* s) { return s[0] == kDeleted; }
inline bool IsLongName(const uint8_t* s) { return (Attr(s) & 0x3F) == kLongNameAttr; }
// A slot that names a file, a directory or the volume label.
inline bool IsShortEntry(const uint8_t* s) { return !IsEnd(s) && !IsDeleted(s) && !IsLongName(s); }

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

// A long-name slot's order number (1 next to the short slot), its last-slot
// mark and its checksum.
inline uint8_t LongOrder(const uint8_t* s) { return s[0] & kLongNameOrder; }
inline bool IsLastLongSlot(const uint8_t* s) { return (s[0] & kLongNameLast) != 0; }
inline uint8_t LongChecksum(const uint8_t* s) { return s[offsetof(FatLongSlotLayout, checksum)]; }

// True when the two slots differ in nothing but their attribute byte.
bool SameButAttr(const uint8_t* a, const uint8_t* b);

// What an erase that must leave no name writes into a slot, short or long:
// the deletion mark and nothing else.
void MakeNamelessDeleted(uint8_t* s);
}  // namespace fat_slot

}  // namespace nv
