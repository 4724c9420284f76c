#include "platform/fat/fat_table.h"

#include <array>

#include "platform/disk/drive.h"

namespace nv {

namespace {

constexpr uint32_t kFsInfoLead = 0x41615252;
constexpr uint32_t kFsInfoStruct = 0x61417272;
constexpr uint32_t kFsInfoTrail = 0xAA550000;
constexpr uint32_t kUnknownFreeCount = 0xFFFFFFFF;

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

FatTable::FatTable(FatImageFile& image, const FatGeometry& geometry)
    : image_(image), g_(geometry) {}

int FatTable::Load() {
  fat_.assign(g_.fatBytes(), 0);
  dirtySectors_.assign(g_.sectorsPerFat, false);
  int rc = image_.Read(g_.FatOffset(g_.activeFat), fat_.data(), fat_.size());
  if (rc != 0) return rc;
  linksTo_.assign(size_t{g_.clusterCount} + 2, 0);
  held_.assign(size_t{g_.clusterCount} + 2, false);
  shared_.assign(size_t{g_.clusterCount} + 2, false);
  for (uint32_t c = 2; g_.IsDataCluster(c); ++c) Link(Get(c), +1);
  return dos_error::kOk;
}

void FatTable::Link(uint32_t target, int change) {
  if (!g_.IsDataCluster(target)) return;
  uint8_t& n = linksTo_[target];
  if (n == 255) return;
  n = static_cast<uint8_t>(n + change);
}

uint32_t FatTable::Get(uint32_t c) const {
  switch (g_.fatType) {
    case 12: {
      size_t at = size_t{c} + c / 2;
      uint32_t pair = fat_[at] | (uint32_t{fat_[at + 1]} << 8);
      return (c & 1) ? pair >> 4 : pair & 0x0FFF;
    }
    case 16:
      return fat_[2 * size_t{c}] | (uint32_t{fat_[2 * size_t{c} + 1]} << 8);
    default:
      return Le32(&fat_[4 * size_t{c}]) & 0x0FFFFFFF;
  }
}

void FatTable::MarkDirty(uint64_t byteOffset) {
  dirtySectors_[byteOffset / g_.bytesPerSector] = true;
}

void FatTable::Set(uint32_t c, uint32_t value) {
  Link(Get(c), -1);
  Link(value, +1);
  switch (g_.fatType) {
    case 12: {
      size_t at = size_t{c} + c / 2;
      if (c & 1) {
        fat_[at] = static_cast<uint8_t>((fat_[at] & 0x0F) | ((value << 4) & 0xF0));
        fat_[at + 1] = static_cast<uint8_t>(value >> 4);
      } else {
        fat_[at] = static_cast<uint8_t>(value);
        fat_[at + 1] = static_cast<uint8_t>((fat_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
      MarkDirty(at);
      MarkDirty(at + 1);
      break;
    }
    case 16:
      fat_[2 * size_t{c}] = static_cast<uint8_t>(value);
      fat_[2 * size_t{c} + 1] = static_cast<uint8_t>(value >> 8);
      MarkDirty(2 * size_t{c});
      break;
    default: {
      uint8_t* p = &fat_[4 * size_t{c}];
      // The top four bits are reserved and stay as they are.
      PutLe32(p, (Le32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
      MarkDirty(4 * size_t{c});
    }
  }
}

int FatTable::Chain(uint32_t first, std::vector<uint32_t>& out) const {
  out.clear();
  if (first == 0) return dos_error::kOk;
  uint32_t endMark = g_.fatType == 12 ? 0xFF8 : g_.fatType == 16 ? 0xFFF8 : 0x0FFFFFF8;
  uint32_t c = first;
  for (;;) {
    if (!g_.IsDataCluster(c)) return dos_error::kDeviceError;
    if (out.size() >= g_.clusterCount) return dos_error::kDeviceError;  // a loop
    // Only the previous cluster of this chain may point here.
    if (linksTo_[c] != (out.empty() ? 0 : 1) || shared_[c]) return dos_error::kDeviceError;
    out.push_back(c);
    uint32_t next = Get(c);
    if (next >= endMark) return dos_error::kOk;
    if (next == 0) {
      held_[c] = true;  // in use by an entry, though the FAT shows it free
      return dos_error::kDeviceError;
    }
    c = next;  // free (0), reserved (1), bad and out-of-range values fail above
  }
}

void FatTable::Free(const std::vector<uint32_t>& clusters) {
  for (uint32_t c : clusters) {
    if (Get(c) != 0) ++freedSinceFlush_;
    Set(c, 0);
    full_ = false;
  }
}

void FatTable::EndChainAt(uint32_t last) {
  Set(last, g_.fatType == 12 ? 0xFFF : g_.fatType == 16 ? 0xFFFF : 0x0FFFFFFF);
}

uint32_t FatTable::Allocate(uint32_t previous) {
  if (full_) return 0;
  uint32_t first = g_.IsDataCluster(nextFree_) ? nextFree_ : 2;
  uint32_t c = first;
  for (uint32_t tried = 0; tried < g_.clusterCount; ++tried) {
    if (Get(c) == 0 && linksTo_[c] == 0 && !held_[c]) {
      EndChainAt(c);
      if (previous != 0) Set(previous, c);
      --freedSinceFlush_;
      nextFree_ = c + 1;
      return c;
    }
    c = g_.IsDataCluster(c + 1) ? c + 1 : 2;
  }
  full_ = true;
  return 0;
}

int FatTable::Flush() {
  for (uint32_t s = 0; s < g_.sectorsPerFat;) {
    if (!dirtySectors_[s]) {
      ++s;
      continue;
    }
    uint32_t end = s;
    while (end < g_.sectorsPerFat && dirtySectors_[end]) dirtySectors_[end++] = false;
    uint64_t from = uint64_t{s} * g_.bytesPerSector;
    size_t count = size_t{end - s} * g_.bytesPerSector;
    for (uint32_t copy = 0; copy < g_.fatCount; ++copy) {
      if (!g_.mirroring && copy != g_.activeFat) continue;
      int rc = image_.Write(g_.FatOffset(copy) + from, &fat_[from], count);
      if (rc != 0) return rc;
    }
    s = end;
  }

  if (g_.fatType == 32 && g_.fsInfoSector != 0 && freedSinceFlush_ != 0) {
    uint64_t at = g_.volumeOffset + uint64_t{g_.fsInfoSector} * g_.bytesPerSector;
    std::array<uint8_t, 512> info{};
    int rc = image_.Read(at, info.data(), info.size());
    if (rc != 0) return rc;
    if (Le32(&info[0]) == kFsInfoLead && Le32(&info[484]) == kFsInfoStruct &&
        Le32(&info[508]) == kFsInfoTrail) {
      uint32_t count = Le32(&info[488]);
      if (count != kUnknownFreeCount) {
        int64_t updated = int64_t{count} + freedSinceFlush_;
        PutLe32(&info[488], count <= g_.clusterCount && updated >= 0 &&
                                    updated <= int64_t{g_.clusterCount}
                                ? static_cast<uint32_t>(updated)
                                : kUnknownFreeCount);
        rc = image_.Write(at + 488, &info[488], 4);
        if (rc != 0) return rc;
      }
    }
  }
  freedSinceFlush_ = 0;
  return dos_error::kOk;
}

}  // namespace nv
