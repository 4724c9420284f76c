/*
 * Turns a run of long-name slots into UTF-8. LongNameOf first gathers the 13 code units of every
 * slot into one flat list, then decodes that list and passes each code point to AppendUtf8. With
 * the slots joined before decoding, a surrogate pair may begin in one slot and end in the next.
 */
#include "platform/fat/fat_long_name.h"

#include <cstddef>
#include <cstdint>

#include "platform/fat/fat_bytes.h"

namespace nv {

namespace {

// Offsets of the 13 UTF-16 code units in a long-name slot.
constexpr size_t kChars1 = offsetof(FatLongSlotLayout, chars1);
constexpr size_t kChars2 = offsetof(FatLongSlotLayout, chars2);
constexpr size_t kChars3 = offsetof(FatLongSlotLayout, chars3);
constexpr size_t kUnitOffsets[13] = {
    kChars1,     kChars1 + 2, kChars1 + 4, kChars1 + 6,  kChars1 + 8, kChars2,    kChars2 + 2,
    kChars2 + 4, kChars2 + 6, kChars2 + 8, kChars2 + 10, kChars3,     kChars3 + 2};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string LongNameOf(const FatImageFile& image, const FatDirectory& dir,
                       const std::vector<size_t>& run) {
  std::vector<uint16_t> units;
  bool whole = false;
  for (size_t slot : run) {
    uint8_t s[kFatSlotSize];
    // One unreadable slot gives an empty name, never a partial one.
    if (dir.ReadSlot(image, slot, s) != 0) return {};
    for (size_t off : kUnitOffsets) units.push_back(LoadLe16(s + off));
    // Set anew for each slot, so after the loop it speaks for the last one alone; an empty run
    // leaves it false.
    whole = fat_slot::IsLastLongSlot(s);
  }
  if (!whole) return {};
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u == 0 || u == 0xFFFF) break;  // the end of the name; 0xFFFF pads the rest
    // The pair 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++i also steps
    // over the second half, which would otherwise be decoded again.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  return out;
}

}  // namespace nv
