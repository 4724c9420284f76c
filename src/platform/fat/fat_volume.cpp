#include "platform/fat/fat_volume.h"

#include <cstring>

#include "dos/ascii_case.h"

namespace nv {

namespace {

// Slots read in one go while searching: 512 bytes, never across a cluster.
constexpr size_t kRunSlots = 16;

}  // namespace

std::shared_ptr<FatVolume> FatVolume::Open(const std::string& path, std::string& error) {
  auto v = std::shared_ptr<FatVolume>(new FatVolume());
  v->path_ = path;
  if (!v->image_.Open(path, error)) return nullptr;
  if (!LocateFatVolume(v->image_, v->g_, error)) {
    error = path + ": " + error;
    return nullptr;
  }
  v->table_ = std::make_unique<FatTable>(v->image_, v->g_);
  if (v->table_->Load() != 0) {
    error = path + ": the FAT cannot be read";
    return nullptr;
  }
  FatDirectory root;
  if (root.Open(v->g_, *v->table_, 0) != 0) {
    error = path + ": the root directory is damaged";
    return nullptr;
  }
  if (v->g_.fatType == 32) v->dirOwners_[v->g_.rootCluster] = DosPath{};
  return v;
}

int FatVolume::FindInDirectory(const FatDirectory& dir, const std::string& name,
                               FatEntryRef& out) {
  size_t count = dir.slotCount();
  size_t& hint = searchHint_[dir.firstCluster()];
  if (hint >= count) hint = 0;
  uint8_t run[kRunSlots * kFatSlotSize];
  // From the hint to the end (or the end mark), then from the start to the
  // hint. The hint is the slot found last, which was in use, so no end mark
  // precedes it; the same name looked up again is found there at once.
  for (int pass = 0; pass < 2; ++pass) {
    size_t from = pass == 0 ? hint : 0;
    size_t to = pass == 0 ? count : hint;
    for (size_t i = from; i < to;) {
      size_t n = std::min(kRunSlots - i % kRunSlots, to - i);
      int rc = dir.ReadRun(image_, i, n, run);
      if (rc != 0) return rc;
      for (size_t k = 0; k < n; ++k) {
        const uint8_t* s = run + k * kFatSlotSize;
        if (fat_slot::IsEnd(s)) {
          i = to;  // nothing after the end mark
          break;
        }
        if (!fat_slot::IsShortEntry(s) || (s[11] & dos_attr::kVolumeLabel)) continue;
        if (UpperAsciiCopy(fat_slot::ShortName(s)) != name) continue;
        out.dir = dir;
        out.slot = i + k;
        std::memcpy(out.raw.data(), s, kFatSlotSize);
        hint = out.slot;
        return dos_error::kOk;
      }
      if (i < to) i += n;
    }
  }
  return dos_error::kFileNotFound;
}

int FatVolume::Find(const DosPath& path, FatEntryRef& out) {
  if (path.empty()) return dos_error::kPathNotFound;
  FatDirectory dir;
  int rc = dir.Open(g_, *table_, 0);
  if (rc != 0) return rc;
  for (size_t k = 0; k < path.size(); ++k) {
    rc = FindInDirectory(dir, UpperAsciiCopy(path[k]), out);
    bool last = k + 1 == path.size();
    if (rc == dos_error::kFileNotFound) return last ? rc : dos_error::kPathNotFound;
    if (rc != 0) return rc;
    if (last) return dos_error::kOk;
    if (!out.isDirectory()) return dos_error::kPathNotFound;
    uint32_t first = fat_slot::FirstCluster(out.raw.data(), g_.fatType);
    if (first == 0) return dos_error::kDeviceError;  // a directory always has a cluster
    rc = ClaimDirectory(path, k + 1, first);
    if (rc != 0) return rc;
    rc = dir.Open(g_, *table_, first);
    if (rc != 0) return rc;
  }
  return dos_error::kOk;
}

int FatVolume::OpenDirectory(const DosPath& path, FatDirectory& out) {
  if (path.empty()) return out.Open(g_, *table_, 0);
  FatEntryRef ref;
  int rc = Find(path, ref);
  if (rc == dos_error::kFileNotFound) return dos_error::kPathNotFound;
  if (rc != 0) return rc;
  if (!ref.isDirectory()) return dos_error::kPathNotFound;
  uint32_t first = fat_slot::FirstCluster(ref.raw.data(), g_.fatType);
  if (first == 0) return dos_error::kDeviceError;
  rc = ClaimDirectory(path, path.size(), first);
  if (rc != 0) return rc;
  return out.Open(g_, *table_, first);
}

int FatVolume::ClaimDirectory(const DosPath& path, size_t length, uint32_t firstCluster) {
  // "." and ".." lead to a directory that a shorter path owns.
  const std::string& last = path[length - 1];
  if (last == "." || last == "..") return dos_error::kOk;
  DosPath owner;
  owner.reserve(length);
  for (size_t k = 0; k < length; ++k) owner.push_back(UpperAsciiCopy(path[k]));
  auto [it, added] = dirOwners_.emplace(firstCluster, owner);
  if (!added && it->second != owner) return dos_error::kDeviceError;
  return dos_error::kOk;
}

void FatVolume::CheckOwners() {
  if (ownersChecked_) return;
  ownersChecked_ = true;
  std::vector<bool> owned(size_t{g_.clusterCount} + 2, false);
  std::vector<uint32_t> chain;
  auto own = [&](uint32_t start) {
    if (!g_.IsDataCluster(start)) return;
    if (table_->IsFree(start)) {
      table_->HoldIfFree(start);
      return;
    }
    if (table_->Chain(start, chain) != 0) {
      // Damaged already; should it start inside another chain, that chain
      // is not freed under it either.
      table_->MarkShared(start);
      return;
    }
    for (uint32_t c : chain) {
      if (owned[c]) table_->MarkShared(c);
      owned[c] = true;
    }
  };
  if (g_.fatType == 32) own(g_.rootCluster);
  // Depth-first over the directories; each directory cluster is read once,
  // so cross-linked or looping directories end the walk.
  std::vector<uint32_t> pending{0};
  std::set<uint32_t> seen;
  std::vector<uint8_t> slots;
  while (!pending.empty()) {
    uint32_t first = pending.back();
    pending.pop_back();
    FatDirectory dir;
    if (dir.Open(g_, *table_, first) != 0 || dir.ReadAll(image_, slots) != 0) continue;
    for (size_t i = 0; i < dir.slotCount(); ++i) {
      const uint8_t* s = &slots[i * kFatSlotSize];
      if (fat_slot::IsEnd(s)) break;
      if (!fat_slot::IsShortEntry(s) || (s[11] & dos_attr::kVolumeLabel)) continue;
      std::string name = fat_slot::ShortName(s);
      if (name == "." || name == "..") continue;
      uint32_t start = fat_slot::FirstCluster(s, g_.fatType);
      own(start);
      if ((s[11] & dos_attr::kDirectory) && g_.IsDataCluster(start) && seen.insert(start).second)
        pending.push_back(start);
    }
  }
}

int FatVolume::Reread(FatEntryRef& ref) {
  uint8_t now[kFatSlotSize];
  int rc = ref.dir.ReadSlot(image_, ref.slot, now);
  if (rc != 0) return rc;
  if (std::memcmp(now, ref.raw.data(), kFatSlotSize) != 0) return dos_error::kFileNotFound;
  return dos_error::kOk;
}

}  // namespace nv
