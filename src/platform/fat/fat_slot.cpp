/*
 * Converts between the raw bytes of a directory slot and plain values: names, cluster numbers,
 * sizes and packed times. The functions keep no state and the setters change only the buffer
 * passed in, so the caller must write the slot back to the image. Fields are reached through
 * offsets taken from the layout structs.
 */
#include "platform/fat/fat_slot.h"

#include <algorithm>
#include <cstring>

#include "platform/fat/fat_bytes.h"

namespace nv::fat_slot {

namespace {

constexpr size_t kName = offsetof(FatShortSlotLayout, name);
constexpr size_t kExtension = offsetof(FatShortSlotLayout, extension);
constexpr size_t kNameSize = sizeof(FatShortSlotLayout::name);
constexpr size_t kExtensionSize = sizeof(FatShortSlotLayout::extension);
constexpr uint8_t kDeletedStandIn = 0x05;  // a name's leading 0xE5, as stored

}  // namespace

std::string ShortName(const uint8_t* s) {
  std::string base(reinterpret_cast<const char*>(s + kName), kNameSize);
  std::string ext(reinterpret_cast<const char*>(s + kExtension), kExtensionSize);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (!base.empty() && static_cast<uint8_t>(base[0]) == kDeletedStandIn)
    base[0] = static_cast<char>(kDeleted);
  return ext.empty() ? base : base + "." + ext;
}

uint32_t FirstCluster(const uint8_t* s, int fatType) {
  uint32_t low = LoadLe16(s + offsetof(FatShortSlotLayout, clusterLow));
  // Outside FAT32 the high word is ignored, so whatever those two bytes hold cannot alter the
  // cluster number.
  if (fatType != 32) return low;
  return low | (uint32_t{LoadLe16(s + offsetof(FatShortSlotLayout, clusterHigh))} << 16);
}

void SetFirstCluster(uint8_t* s, int fatType, uint32_t cluster) {
  StoreLe16(s + offsetof(FatShortSlotLayout, clusterLow), cluster & 0xFFFF);
  if (fatType == 32) StoreLe16(s + offsetof(FatShortSlotLayout, clusterHigh), cluster >> 16);
}

uint32_t Size(const uint8_t* s) { return LoadLe32(s + offsetof(FatShortSlotLayout, size)); }

void SetSize(uint8_t* s, uint32_t size) { StoreLe32(s + offsetof(FatShortSlotLayout, size), size); }

uint32_t DateTime(const uint8_t* s) {
  return (uint32_t{LoadLe16(s + offsetof(FatShortSlotLayout, writeDate))} << 16) |
         LoadLe16(s + offsetof(FatShortSlotLayout, writeTime));
}

// Rotates the sum right by one bit, then adds the next byte modulo 256: a sum of 0x01 becomes 0x80
// before the addition. It runs over the bytes as stored, so a leading 0x05 counts as 0x05.
uint8_t NameChecksum(const uint8_t* s) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kNameBytes; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + s[i]);
  return sum;
}

void SetTimes(uint8_t* s, uint32_t stamp, bool created) {
  StoreLe16(s + offsetof(FatShortSlotLayout, writeTime), stamp & 0xFFFF);
  StoreLe16(s + offsetof(FatShortSlotLayout, writeDate), stamp >> 16);
  if (created) {
    s[offsetof(FatShortSlotLayout, createHundredths)] = 0;
    StoreLe16(s + offsetof(FatShortSlotLayout, createTime), stamp & 0xFFFF);
    StoreLe16(s + offsetof(FatShortSlotLayout, createDate), stamp >> 16);
    StoreLe16(s + offsetof(FatShortSlotLayout, accessDate), stamp >> 16);
  }
}

void SetName(uint8_t* s, const std::string& name) {
  // Clears the 11 name bytes alone; attribute, cluster, size and times stay as they were.
  std::memset(s, ' ', kNameBytes);
  size_t dot = name.find('.');
  // Without a dot, find gives npos and the whole name becomes the base. Parts that are too long
  // are cut below: an extension of TEXT is stored as TEX.
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::memcpy(s + kName, base.data(), std::min(base.size(), kNameSize));
  std::memcpy(s + kExtension, ext.data(), std::min(ext.size(), kExtensionSize));
  // Left as 0xE5, the first byte would make IsDeleted true and the entry would drop out of
  // listings.
  if (s[0] == kDeleted) s[0] = kDeletedStandIn;
}

bool SameButAttr(const uint8_t* a, const uint8_t* b) {
  constexpr size_t kAttr = offsetof(FatShortSlotLayout, attr);
  return std::memcmp(a, b, kAttr) == 0 &&
         std::memcmp(a + kAttr + 1, b + kAttr + 1, kFatSlotSize - kAttr - 1) == 0;
}

// This also wipes the first cluster and size, so the cluster chain has to be read from the slot
// beforehand, as Remove in the drive does.
void MakeNamelessDeleted(uint8_t* s) {
  std::memset(s, 0, kFatSlotSize);
  s[0] = kDeleted;
}

}  // namespace nv::fat_slot
