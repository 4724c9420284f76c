/*
 * Keeps the FAT of an image in memory as blocks read on demand from the active copy, and writes
 * changed sectors back only in Flush. Get and Set work on single entries through that cache, and
 * Set also keeps a small count, for each cluster, of the entries that point to it. Load must build
 * these counts first: Chain uses them to reject shared clusters, Allocate to pass over free ones
 * still pointed to. Free and Allocate track the change in free clusters, which Flush carries into
 * the FAT32 FSInfo sector.
 */
#include "platform/fat/fat_table.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/disk/drive.h"
#include "platform/fat/fat_bytes.h"

namespace nv {

namespace {

// Unless all three signatures match, MarkFreeCountUnknown leaves the FSInfo sector alone.
constexpr uint32_t kFsInfoLead = 0x41615252;
constexpr uint32_t kFsInfoStruct = 0x61417272;
constexpr uint32_t kFsInfoTrail = 0xAA550000;
constexpr uint32_t kUnknownFreeCount = 0xFFFFFFFF;
// Offsets in the FSInfo sector.
constexpr size_t kFsInfoLeadAt = 0;
constexpr size_t kFsInfoStructAt = 484;
constexpr size_t kFsInfoFreeCountAt = 488;
constexpr size_t kFsInfoTrailAt = 508;

// Bytes of the FAT read at a time, a multiple of every sector size, and how
// many clean blocks are kept.
constexpr uint64_t kBlockBytes = 32768;
// 32 blocks of 32 KiB make 1 MiB, on FAT32 the entries of 262144 clusters. Changed blocks can push
// the cache past this until the next Flush.
constexpr size_t kCachedBlocks = 32;

// The lowest value that ends a chain, so callers test with >=. EndChainAt writes the highest one.
uint32_t EndMark(int fatType) {
  return fatType == 12 ? 0xFF8 : fatType == 16 ? 0xFFF8 : 0x0FFFFFF8;
}
// What an entry that cannot be read stands for: a bad cluster, which no
// chain passes and no allocation takes.
uint32_t BadMark(int fatType) {
  return fatType == 12 ? 0xFF7 : fatType == 16 ? 0xFFF7 : 0x0FFFFFF7;
}

}  // namespace

FatTable::FatTable(FatImageFile& image, const FatGeometry& geometry)
    : image_(image), g_(geometry) {}

Status FatTable::Load() {
  // Two bits a cluster, four clusters a byte, rounded up. Clusters 0 and 1 get room too, so that a
  // cluster number indexes directly: 5 data clusters need 7 counters, (5 + 2 + 3) / 4 = 2 bytes.
  links_.assign((size_t{g_.clusterCount} + 2 + 3) / 4, 0);
  CountLinks(2, g_.clusterCount + 2);
  return readFailed_ ? dos_error::kDeviceError : dos_error::kOk;
}

// Counts the links of the entries of clusters [first, end). A FAT32 block
// is read straight, and runs of free entries are passed over in one go.
void FatTable::CountLinks(uint32_t first, uint32_t end) {
  if (g_.fatType != 32) {
    for (uint32_t c = first; c < end; ++c) Link(Get(c), +1);
    return;
  }
  static constexpr uint8_t kZeros[1024] = {};
  constexpr uint32_t kPerBlock = kBlockBytes / 4;
  for (uint64_t index = first / kPerBlock; index * kPerBlock < end; ++index) {
    const Block* b = BlockAt(index);
    if (b == nullptr) return;
    uint32_t from = std::max<uint32_t>(first, static_cast<uint32_t>(index * kPerBlock));
    uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(end, (index + 1) * kPerBlock));
    for (uint32_t c = from; c < to;) {
      const uint8_t* p = &b->bytes[(c - index * kPerBlock) * 4];
      // At most 256 entries are compared at once, and fewer near the end of the block or range, so
      // the compare stays inside both. When a run holds any link, the scan moves on by one entry
      // only and tries again.
      uint32_t run = std::min<uint32_t>(to - c, sizeof kZeros / 4);
      if (std::memcmp(p, kZeros, size_t{run} * 4) == 0) {
        c += run;
        continue;
      }
      Link(LoadLe32(p) & 0x0FFFFFFF, +1);
      ++c;
    }
  }
}

// Cluster 6 has its counter in byte 1 at shift 4; the other three counters of the byte are kept.
void FatTable::SetLinks(uint32_t c, uint8_t n) const {
  uint8_t& byte = links_[c / 4];
  unsigned shift = 2 * (c % 4);
  byte = static_cast<uint8_t>((byte & ~(3u << shift)) | (unsigned{n} << shift));
}

// Adds or removes one pointer to `target`. Values that are no data cluster, such as 0 and the end
// marks, have no counter and are ignored. A count that has reached kMany stays there for good,
// because the true number is no longer known and counting down from it could reach 0 too early.
void FatTable::Link(uint32_t target, int change) {
  if (!g_.IsDataCluster(target)) return;
  uint8_t n = Links(target);
  if (n == kMany) return;
  if (change > 0)
    SetLinks(target, static_cast<uint8_t>(n + 1));
  else if (n > 0)
    SetLinks(target, static_cast<uint8_t>(n - 1));
}

// Returns the cached block, reading it first if needed, or nullptr when the read fails. The
// pointer holds only until a later call, which may evict the block. `index` must lie inside the
// FAT, as the size left after it is computed unsigned.
FatTable::Block* FatTable::BlockAt(uint64_t index) const {
  if (lastBlock_ != nullptr && lastIndex_ == index) return lastBlock_;
  auto it = blocks_.find(index);
  if (it == blocks_.end()) {
    // The buffer of the block let go is taken over, so reading the FAT
    // through costs no allocation a block.
    Block block = blocks_.size() >= kCachedBlocks ? EvictCleanBlock() : Block{};
    uint64_t from = index * kBlockBytes;
    // The last block may be short: a FAT of 40960 bytes has 8192 bytes in block 1.
    size_t count = static_cast<size_t>(std::min(kBlockBytes, g_.FatBytes() - from));
    block.bytes.resize(count);
    // On failure nothing enters the cache, so a later call tries the read again, but readFailed_
    // stays set.
    if (image_.Read(g_.FatOffset(g_.activeFat) + from, block.bytes.data(), count) != 0) {
      readFailed_ = true;
      return nullptr;
    }
    block.dirtySectors.assign((count + g_.bytesPerSector - 1) / g_.bytesPerSector, false);
    block.sectorKind.assign(block.dirtySectors.size(), kFrees);
    it = blocks_.emplace(index, std::move(block)).first;
  }
  it->second.lastUse = ++useClock_;
  lastIndex_ = index;
  lastBlock_ = &it->second;
  return lastBlock_;
}

FatTable::Block FatTable::EvictCleanBlock() const {
  auto oldest = blocks_.end();
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    if (it->second.dirty) continue;
    if (oldest == blocks_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  // Changed blocks stay until they are flushed, however many there are.
  if (oldest == blocks_.end()) return Block{};
  // The shortcut in BlockAt would otherwise point to an erased block.
  if (&oldest->second == lastBlock_) lastBlock_ = nullptr;
  Block block = std::move(oldest->second);
  blocks_.erase(oldest);
  return block;
}

bool FatTable::ReadByte(uint64_t offset, uint8_t& out) const {
  const Block* b = BlockAt(offset / kBlockBytes);
  if (b == nullptr) return false;
  out = b->bytes[offset % kBlockBytes];
  return true;
}

void FatTable::WriteByte(uint64_t offset, uint8_t value) {
  Block* b = BlockAt(offset / kBlockBytes);
  if (b == nullptr) {
    writeFailed_ = true;
    return;
  }
  size_t within = offset % kBlockBytes;
  b->bytes[within] = value;
  size_t sector = within / g_.bytesPerSector;
  // Flush clears the dirty flags but not the kinds, so the first write to a clean sector sets its
  // kind outright. Later writes can only lower it, and a sector with mixed changes goes out once,
  // with its lowest kind.
  if (!b->dirtySectors[sector] || writeKind_ < b->sectorKind[sector])
    b->sectorKind[sector] = writeKind_;
  b->dirtySectors[sector] = true;
  b->dirty = true;
}

uint32_t FatTable::Get(uint32_t c) const {
  uint8_t b[4] = {};
  switch (g_.fatType) {
    case 12: {
      // FAT12 packs two entries into three bytes. Cluster 4 starts at byte 6 and takes the low 12
      // bits of the pair, cluster 5 starts at byte 7 and takes the high 12.
      uint64_t at = uint64_t{c} + c / 2;
      if (!ReadByte(at, b[0]) || !ReadByte(at + 1, b[1])) return BadMark(12);
      uint32_t pair = LoadLe16(b);
      return (c & 1) ? pair >> 4 : pair & 0x0FFF;
    }
    case 16: {
      uint64_t at = uint64_t{c} * 2;
      if (!ReadByte(at, b[0]) || !ReadByte(at + 1, b[1])) return BadMark(16);
      return LoadLe16(b);
    }
    default: {
      uint64_t at = uint64_t{c} * 4;
      for (int i = 0; i < 4; ++i)
        if (!ReadByte(at + i, b[i])) return BadMark(32);
      return LoadLe32(b) & 0x0FFFFFFF;
    }
  }
}

void FatTable::Set(uint32_t c, uint32_t value) {
  // The old value is needed before the write, both to drop its link and to tell a cluster being
  // taken (0 before) from one being relinked. Flush orders its writes by that kind.
  const uint32_t old = Get(c);
  writeKind_ = value == 0 ? kFrees : old == 0 ? kTakes : kLinks;
  Link(old, -1);
  Link(value, +1);
  switch (g_.fatType) {
    case 12: {
      uint64_t at = uint64_t{c} + c / 2;
      uint8_t low = 0, high = 0;
      if (!ReadByte(at, low) || !ReadByte(at + 1, high)) {
        writeFailed_ = true;
        return;
      }
      // Neighbouring entries share a byte, so its other half is put back. Storing 0xABC for
      // cluster 5 puts 0xC into the high half of byte 7 and 0xAB into byte 8.
      if (c & 1) {
        WriteByte(at, static_cast<uint8_t>((low & 0x0F) | ((value << 4) & 0xF0)));
        WriteByte(at + 1, static_cast<uint8_t>(value >> 4));
      } else {
        WriteByte(at, static_cast<uint8_t>(value));
        WriteByte(at + 1, static_cast<uint8_t>((high & 0xF0) | ((value >> 8) & 0x0F)));
      }
      break;
    }
    case 16:
      WriteByte(uint64_t{c} * 2, static_cast<uint8_t>(value));
      WriteByte(uint64_t{c} * 2 + 1, static_cast<uint8_t>(value >> 8));
      break;
    default: {
      uint64_t at = uint64_t{c} * 4;
      uint8_t top = 0;
      if (!ReadByte(at + 3, top)) {
        writeFailed_ = true;
        return;
      }
      // The top four bits are reserved and stay as they are.
      uint8_t bytes[4];
      StoreLe32(bytes, (uint32_t{top} << 24 & 0xF0000000) | (value & 0x0FFFFFFF));
      for (int i = 0; i < 4; ++i) WriteByte(at + i, bytes[i]);
    }
  }
}

// Collects the whole chain from `first`; 0 stands for an empty file and gives an empty list. On an
// error `out` still holds the clusters passed so far, so callers must look at the status.
Status FatTable::Chain(uint32_t first, std::vector<uint32_t>& out) const {
  out.clear();
  if (first == 0) return dos_error::kOk;
  uint32_t endMark = EndMark(g_.fatType);
  // A file holds at most 4 GiB - 1 bytes.
  const size_t maxLength = std::min<size_t>(g_.clusterCount, 0xFFFFFFFFu / g_.ClusterBytes() + 1);
  uint32_t c = first;
  for (;;) {
    if (!g_.IsDataCluster(c)) return dos_error::kDeviceError;
    // Longer than the volume (a loop), or than any file or directory can be.
    if (out.size() >= maxLength) return dos_error::kDeviceError;
    // Only the previous cluster of this chain may point here.
    if (Links(c) != (out.empty() ? 0 : 1)) return dos_error::kDeviceError;
    out.push_back(c);
    uint32_t next = Get(c);
    if (next >= endMark) return dos_error::kOk;
    if (next == 0) {
      Hold(c);  // in use by an entry, though the FAT shows it free
      return dos_error::kDeviceError;
    }
    c = next;  // free (0), reserved (1), bad and out-of-range values fail above
  }
}

// Follows a chain as far as it goes, without the link counts that Chain insists on. A free, bad or
// out-of-range entry just ends it, and what was found still counts as success; only an empty
// result or more than `maxClusters` gives false.
bool FatTable::Reach(uint32_t first, size_t maxClusters, std::vector<uint32_t>& out) const {
  out.clear();
  uint32_t endMark = EndMark(g_.fatType);
  for (uint32_t c = first; g_.IsDataCluster(c);) {
    if (out.size() >= maxClusters) return false;  // too long, or a loop
    out.push_back(c);
    uint32_t next = Get(c);
    if (next >= endMark) break;
    c = next;
  }
  return !out.empty();
}

void FatTable::Free(const std::vector<uint32_t>& clusters) {
  for (uint32_t c : clusters) {
    // An entry that is already 0 was free before and must not be counted twice.
    if (Get(c) != 0) ++freedSinceFlush_;
    Set(c, 0);
    full_ = false;
  }
}

// The clusters that followed `last` lose the link from it but stay in use until they are passed to
// Free.
void FatTable::EndChainAt(uint32_t last) {
  Set(last, g_.fatType == 12 ? 0xFFF : g_.fatType == 16 ? 0xFFFF : 0x0FFFFFFF);
}

// Takes the next free cluster, searching from the last one taken and wrapping to 2, and appends it
// to `previous` unless that is 0. Returns 0 when none is left; full_ then spares further searches
// until Free runs.
uint32_t FatTable::Allocate(uint32_t previous) {
  if (full_) return 0;
  uint32_t first = g_.IsDataCluster(nextFree_) ? nextFree_ : 2;
  uint32_t c = first;
  for (uint32_t tried = 0; tried < g_.clusterCount; ++tried) {
    // A cluster marked free but still pointed to is passed over, since taking it would join two
    // chains.
    if (Links(c) == 0 && Get(c) == 0) {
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

// Writes the changed sectors of one kind to one FAT copy, joining neighbours: sectors 3 to 5 of
// 512 bytes go out as one write of 1536 bytes. The dirty flags stay set, because Flush comes back
// for the other kinds and copies.
Status FatTable::FlushSectors(uint64_t index, const Block& block, uint32_t copy, uint8_t kind) {
  const size_t sectors = block.dirtySectors.size();
  auto due = [&](size_t s) { return block.dirtySectors[s] && block.sectorKind[s] == kind; };
  for (size_t s = 0; s < sectors;) {
    if (!due(s)) {
      ++s;
      continue;
    }
    size_t end = s;
    while (end < sectors && due(end)) ++end;
    size_t from = s * g_.bytesPerSector;
    size_t count = std::min(end * g_.bytesPerSector, block.bytes.size()) - from;
    Status rc =
        image_.Write(g_.FatOffset(copy) + index * kBlockBytes + from, &block.bytes[from], count);
    if (rc != 0) return rc;
    s = end;
  }
  return dos_error::kOk;
}

Status FatTable::Flush(bool settle) {
  if (writeFailed_) return dos_error::kDeviceError;
  FatImageFile::WriteBatch batch(image_);
  std::vector<uint64_t> dirty;
  for (const auto& [index, block] : blocks_)
    if (block.dirty) dirty.push_back(index);
  std::sort(dirty.begin(), dirty.end());
  // This goes before any FAT write, so a run that breaks off midway leaves an unknown count on the
  // medium, not a wrong one.
  if (freedSinceFlush_ != 0) {
    Status rc = MarkFreeCountUnknown();
    if (rc != 0) return rc;
  }
  // The active copy first, whole; then the others.
  std::vector<uint32_t> copies{g_.activeFat};
  for (uint32_t copy = 0; copy < g_.fatCount; ++copy)
    if (g_.mirroring && copy != g_.activeFat) copies.push_back(copy);
  // Within a copy, a kind is finished across all blocks before the next begins. A newly taken
  // cluster thus has its end mark before the write of sectors that only link to it.
  for (uint32_t copy : copies)
    for (uint8_t kind : {kTakes, kLinks, kFrees})
      for (uint64_t index : dirty) {
        Status rc = FlushSectors(index, blocks_.at(index), copy, kind);
        if (rc != 0) {
          countUpdate_ = FreeCountUpdate{};  // left unknown: it cannot be told now
          return rc;
        }
      }
  // Reached only when every copy is written; after an error the blocks stay dirty and a later
  // Flush writes them again. With all blocks clean, each eviction below removes one, so that loop
  // ends.
  for (uint64_t index : dirty) {
    Block& block = blocks_.at(index);
    block.dirtySectors.assign(block.dirtySectors.size(), false);
    block.dirty = false;
  }
  // Without `settle` the sum grows over several flushes: a count of 1000, then 10 freed, then 3
  // taken, settles as 1007.
  countUpdate_.freed += freedSinceFlush_;
  freedSinceFlush_ = 0;
  while (blocks_.size() > kCachedBlocks) EvictCleanBlock();
  return settle ? SettleFreeCount() : dos_error::kOk;
}

Status FatTable::MarkFreeCountUnknown() {
  if (countUpdate_.pending || g_.fatType != 32 || g_.fsInfoSector == 0) return dos_error::kOk;
  uint64_t at = g_.volumeOffset + uint64_t{g_.fsInfoSector} * g_.bytesPerSector;
  std::array<uint8_t, 512> info{};
  Status rc = image_.Read(at, info.data(), info.size());
  if (rc != 0) return rc;
  if (LoadLe32(&info[kFsInfoLeadAt]) != kFsInfoLead ||
      LoadLe32(&info[kFsInfoStructAt]) != kFsInfoStruct ||
      LoadLe32(&info[kFsInfoTrailAt]) != kFsInfoTrail) {
    return dos_error::kOk;
  }
  uint32_t count = LoadLe32(&info[kFsInfoFreeCountAt]);
  if (count == kUnknownFreeCount) return dos_error::kOk;
  uint8_t unknown[4];
  StoreLe32(unknown, kUnknownFreeCount);
  rc = image_.Write(at + kFsInfoFreeCountAt, unknown, sizeof unknown);
  if (rc != 0) return rc;
  // Recorded only after the write succeeded; the old count now exists nowhere else.
  countUpdate_ = {true, at + kFsInfoFreeCountAt, count, 0};
  return dos_error::kOk;
}

Status FatTable::SettleFreeCount() {
  if (!countUpdate_.pending) return dos_error::kOk;
  const FreeCountUpdate update = countUpdate_;
  // Cleared before the write, so a failed one is not repeated and the count stays unknown.
  countUpdate_ = FreeCountUpdate{};
  int64_t updated = int64_t{update.count} + update.freed;
  // A count that was not believable stays unknown.
  if (update.count > g_.clusterCount || updated < 0 || updated > int64_t{g_.clusterCount})
    return dos_error::kOk;
  uint8_t bytes[4];
  StoreLe32(bytes, static_cast<uint32_t>(updated));
  return image_.Write(update.at, bytes, sizeof bytes);
}

}  // namespace nv
