#include "platform/fat/fat_directory.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "dos/date_time.h"
#include "platform/disk/drive.h"

namespace nv {

namespace fat_slot {

namespace {
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

std::string ShortName(const uint8_t* s) {
  std::string base(reinterpret_cast<const char*>(s), 8);
  std::string ext(reinterpret_cast<const char*>(s + 8), 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (!base.empty() && static_cast<uint8_t>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  return ext.empty() ? base : base + "." + ext;
}

uint32_t FirstCluster(const uint8_t* s, int fatType) {
  uint32_t low = Le16(s + 26);
  return fatType == 32 ? low | (uint32_t{Le16(s + 20)} << 16) : low;
}

void SetFirstCluster(uint8_t* s, int fatType, uint32_t cluster) {
  PutLe16(s + 26, cluster & 0xFFFF);
  if (fatType == 32) PutLe16(s + 20, cluster >> 16);
}

uint32_t Size(const uint8_t* s) {
  return uint32_t{s[28]} | (uint32_t{s[29]} << 8) | (uint32_t{s[30]} << 16) |
         (uint32_t{s[31]} << 24);
}

void SetSize(uint8_t* s, uint32_t size) {
  PutLe16(s + 28, size & 0xFFFF);
  PutLe16(s + 30, size >> 16);
}

uint32_t DateTime(const uint8_t* s) { return (uint32_t{Le16(s + 24)} << 16) | Le16(s + 22); }

uint8_t NameChecksum(const uint8_t* s) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + s[i]);
  return sum;
}

void SetTimes(uint8_t* s, uint32_t stamp, bool created) {
  PutLe16(s + 22, stamp & 0xFFFF);
  PutLe16(s + 24, stamp >> 16);
  if (created) {
    s[13] = 0;  // hundredths of the creation time
    PutLe16(s + 14, stamp & 0xFFFF);
    PutLe16(s + 16, stamp >> 16);
    PutLe16(s + 18, stamp >> 16);
  }
}

void SetName(uint8_t* s, const std::string& name) {
  std::memset(s, ' ', 11);
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::memcpy(s, base.data(), std::min<size_t>(base.size(), 8));
  std::memcpy(s + 8, ext.data(), std::min<size_t>(ext.size(), 3));
  if (s[0] == kDeleted) s[0] = 0x05;
}

}  // namespace fat_slot

uint32_t FatTimestampNow() { return PackDosDateTime(std::time(nullptr)); }

int FatDirectory::Open(const FatGeometry& g, const FatTable& table, uint32_t firstCluster) {
  g_ = &g;
  isRoot_ = firstCluster == 0;
  fixed_ = isRoot_ && g.fatType != 32;
  clusters_.clear();
  slotsPerCluster_ = g.clusterBytes() / kFatSlotSize;
  if (fixed_) {
    firstCluster_ = 0;
    slotCount_ = g.rootEntryCount;
    return dos_error::kOk;
  }
  firstCluster_ = isRoot_ ? g.rootCluster : firstCluster;
  // A directory always has at least one cluster.
  if (!g.IsDataCluster(firstCluster_)) return dos_error::kDeviceError;
  int rc = table.Chain(firstCluster_, clusters_);
  if (rc != 0) return rc;
  slotCount_ = clusters_.size() * slotsPerCluster_;
  return dos_error::kOk;
}

uint64_t FatDirectory::SlotOffset(size_t i) const {
  if (fixed_) return g_->rootOffset() + uint64_t{i} * kFatSlotSize;
  return g_->ClusterOffset(clusters_[i / slotsPerCluster_]) +
         uint64_t{i % slotsPerCluster_} * kFatSlotSize;
}

int FatDirectory::ReadAll(const FatImageFile& image, std::vector<uint8_t>& out) const {
  out.assign(slotCount_ * kFatSlotSize, 0);
  if (fixed_) return image.Read(g_->rootOffset(), out.data(), out.size());
  size_t clusterBytes = g_->clusterBytes();
  for (size_t k = 0; k < clusters_.size(); ++k) {
    int rc = image.Read(g_->ClusterOffset(clusters_[k]), &out[k * clusterBytes], clusterBytes);
    if (rc != 0) return rc;
  }
  return dos_error::kOk;
}

int FatDirectory::ReadSlot(const FatImageFile& image, size_t i, uint8_t* slot) const {
  if (i >= slotCount_) return dos_error::kDeviceError;
  return image.Read(SlotOffset(i), slot, kFatSlotSize);
}

int FatDirectory::WriteSlot(FatImageFile& image, size_t i, const uint8_t* slot) const {
  if (i >= slotCount_) return dos_error::kDeviceError;
  return image.Write(SlotOffset(i), slot, kFatSlotSize);
}

int FatDirectory::Extend(FatImageFile& image, FatTable& table) {
  if (fixed_ || clusters_.empty()) return dos_error::kAccessDenied;
  // Taken in the held FAT only: the copies on the medium still show the
  // cluster free while it is cleared, so no directory ever holds stale slots.
  uint32_t c = table.Allocate(clusters_.back());
  if (c == 0) return dos_error::kAccessDenied;
  std::vector<uint8_t> zeros(g_->clusterBytes(), 0);
  int rc = image.Write(g_->ClusterOffset(c), zeros.data(), zeros.size());
  if (rc != 0) {
    table.Free({c});
    table.EndChainAt(clusters_.back());
    return rc;
  }
  rc = table.Flush();
  if (rc != 0) return rc;
  clusters_.push_back(c);
  slotCount_ += slotsPerCluster_;
  return dos_error::kOk;
}

int FatDirectory::ReadRun(const FatImageFile& image, size_t first, size_t count,
                          uint8_t* out) const {
  if (first > slotCount_ || count > slotCount_ - first) return dos_error::kDeviceError;
  if (count == 0) return dos_error::kOk;
  return image.Read(SlotOffset(first), out, count * kFatSlotSize);
}

int FatDirectory::LongNameSlotsOf(const FatImageFile& image, size_t shortSlot,
                                  const uint8_t* shortEntry, std::vector<size_t>& out) const {
  out.clear();
  uint8_t sum = fat_slot::NameChecksum(shortEntry);
  uint8_t expected = 1;
  uint8_t s[kFatSlotSize];
  // A long name has at most 20 slots.
  for (size_t i = shortSlot; i-- > 0 && expected <= 20;) {
    int rc = ReadSlot(image, i, s);
    if (rc != 0) return rc;
    if (fat_slot::IsDeleted(s) || fat_slot::IsEnd(s) || !fat_slot::IsLongName(s)) break;
    if ((s[0] & 0x3F) != expected || s[13] != sum) break;
    out.push_back(i);
    if (s[0] & 0x40) break;  // the first slot of the long name
    ++expected;
  }
  return dos_error::kOk;
}

}  // namespace nv
