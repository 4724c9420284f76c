#include "platform/fat/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "dos/ascii_case.h"
#include "dos/dos_name.h"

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

Status FatVolume::FindInDirectory(const FatDirectory& dir, const std::string& name,
                                  FatEntryRef& out) {
  const size_t count = dir.SlotCount();
  uint8_t run[kRunSlots * kFatSlotSize];
  auto found = [&](size_t slot, const uint8_t* s) {
    out.dir = dir;
    out.slot = slot;
    std::memcpy(out.raw.data(), s, kFatSlotSize);
    return dos_error::kOk;
  };
  // A slot whose stored name differs from `name` in case alone (lower-case
  // bytes of a damaged image) is found only when no slot holds `name` as
  // it stands, so a path reaches the entry that carries its exact name.
  bool folded = false;
  size_t foldedSlot = 0;
  uint8_t foldedRaw[kFatSlotSize];
  for (size_t i = 0; i < count; i += kRunSlots) {
    const size_t n = std::min(kRunSlots, count - i);
    Status rc = dir.ReadRun(image_, i, n, run);
    if (rc != 0) return rc;
    for (size_t k = 0; k < n; ++k) {
      const uint8_t* s = run + k * kFatSlotSize;
      if (fat_slot::IsEnd(s))
        return folded ? found(foldedSlot, foldedRaw) : dos_error::kFileNotFound;
      if (!fat_slot::IsShortEntry(s) || (fat_slot::Attr(s) & dos_attr::kVolumeLabel)) continue;
      std::string stored = fat_slot::ShortName(s);
      if (stored == name) return found(i + k, s);
      if (!folded && UpperAsciiCopy(stored) == name) {
        folded = true;
        foldedSlot = i + k;
        std::memcpy(foldedRaw, s, kFatSlotSize);
      }
    }
  }
  return folded ? found(foldedSlot, foldedRaw) : dos_error::kFileNotFound;
}

bool FatVolume::StillAt(const FatPlace& place, const std::string& name, FatEntryRef& out) {
  uint8_t s[kFatSlotSize];
  if (!place.dir || place.dir->ReadSlot(image_, place.slot, s) != 0) return false;
  if (!fat_slot::IsShortEntry(s) || (fat_slot::Attr(s) & dos_attr::kVolumeLabel)) return false;
  if (fat_slot::ShortName(s) != name) return false;
  out.dir = *place.dir;
  out.slot = place.slot;
  std::memcpy(out.raw.data(), s, kFatSlotSize);
  return true;
}

Status FatVolume::Find(const DosPath& path, FatEntryRef& out, const FatPlace* place) {
  if (path.empty()) return dos_error::kPathNotFound;
  // The slot a search found was reached through the directories above it
  // then, which claimed their clusters.
  if (place && StillAt(*place, UpperAsciiCopy(path.back()), out)) return dos_error::kOk;
  FatDirectory dir;
  Status rc = dir.Open(g_, *table_, 0);
  if (rc != 0) return rc;
  for (size_t k = 0; k < path.size(); ++k) {
    rc = FindInDirectory(dir, UpperAsciiCopy(path[k]), out);
    bool last = k + 1 == path.size();
    if (rc == dos_error::kFileNotFound) return last ? rc : dos_error::kPathNotFound;
    if (rc != 0) return rc;
    if (last) return dos_error::kOk;
    if (!out.IsDirectory()) return dos_error::kPathNotFound;
    uint32_t first = fat_slot::FirstCluster(out.raw.data(), g_.fatType);
    if (first == 0) return dos_error::kDeviceError;  // a directory always has a cluster
    rc = ClaimDirectory(path, k + 1, first);
    if (rc != 0) return rc;
    rc = dir.Open(g_, *table_, first);
    if (rc != 0) return rc;
  }
  return dos_error::kOk;
}

Status FatVolume::FindToChange(const DosPath& path, FatEntryRef& out, const FatPlace* place) {
  Status rc = Find(path, out, place);
  if (rc != 0 || !place || !place->seen) return rc;
  const uint8_t* seen = place->seen->data();
  if (fat_slot::ShortName(seen) != UpperAsciiCopy(path.back())) return rc;
  const uint8_t* now = out.raw.data();
  const bool same =
      place->Holds(out) &&
      fat_slot::FirstCluster(now, g_.fatType) == fat_slot::FirstCluster(seen, g_.fatType) &&
      fat_slot::Size(now) == fat_slot::Size(seen);
  return same ? rc : Status(dos_error::kEntryChanged);
}

Status FatVolume::OpenDirectory(const DosPath& path, FatDirectory& out, const FatPlace* place) {
  if (path.empty()) return out.Open(g_, *table_, 0);
  FatEntryRef ref;
  Status rc = Find(path, ref, place);
  if (rc == dos_error::kFileNotFound) return dos_error::kPathNotFound;
  if (rc != 0) return rc;
  if (!ref.IsDirectory()) return dos_error::kPathNotFound;
  uint32_t first = fat_slot::FirstCluster(ref.raw.data(), g_.fatType);
  if (first == 0) return dos_error::kDeviceError;
  rc = ClaimDirectory(path, path.size(), first);
  if (rc != 0) return rc;
  return out.Open(g_, *table_, first);
}

Status FatVolume::ClaimDirectory(const DosPath& path, size_t length, uint32_t firstCluster) {
  // "." and ".." lead to a directory that a shorter path owns.
  const std::string& last = path[length - 1];
  if (IsDotName(last)) return dos_error::kOk;
  DosPath owner;
  owner.reserve(length);
  for (size_t k = 0; k < length; ++k) owner.push_back(UpperAsciiCopy(path[k]));
  auto [it, added] = dirOwners_.emplace(firstCluster, owner);
  if (!added && it->second != owner) return dos_error::kDeviceError;
  return dos_error::kOk;
}

Status FatVolume::CheckOwners() {
  if (!ownersChecked_) {
    ownersChecked_ = true;
    damaged_ = !ReadEveryOwner();
  }
  return damaged_ ? dos_error::kDeviceError : dos_error::kOk;
}

bool FatVolume::ReadEveryOwner() {
  // Chains that Chain() accepts never meet unless they start at the same
  // cluster: every cluster after the first has exactly one link. So only
  // the starts need noting.
  std::vector<bool> started(size_t{g_.clusterCount} + 2, false);
  std::vector<uint32_t> chain;
  auto own = [&](uint32_t start) {
    if (!g_.IsDataCluster(start)) return;
    if (table_->IsFree(start)) {
      table_->HoldIfFree(start);
      return;
    }
    // Damaged already, or a second entry at the same start: should it lie
    // inside another chain, that chain is not freed under it either.
    if (table_->Chain(start, chain) != 0 || started[start]) table_->MarkShared(start);
    started[start] = true;
  };
  if (g_.fatType == 32) own(g_.rootCluster);
  // Depth-first over the directories; each directory is read once, so
  // cross-linked or looping directories end the walk.
  std::vector<uint32_t> pending{0};
  std::set<uint32_t> seen;
  std::vector<uint8_t> slots;
  while (!pending.empty()) {
    uint32_t first = pending.back();
    pending.pop_back();
    FatDirectory dir;
    // A directory whose slots cannot be read may name any cluster.
    Status rc = first == 0 ? dir.Open(g_, *table_, 0) : dir.OpenReached(g_, *table_, first);
    if (rc != 0 || dir.ReadAll(image_, slots) != 0) return false;
    for (size_t i = 0; i < dir.SlotCount(); ++i) {
      const uint8_t* s = &slots[i * kFatSlotSize];
      if (fat_slot::IsEnd(s)) break;
      if (!fat_slot::IsShortEntry(s) || (fat_slot::Attr(s) & dos_attr::kVolumeLabel)) continue;
      std::string name = fat_slot::ShortName(s);
      if (IsDotName(name)) continue;
      uint32_t start = fat_slot::FirstCluster(s, g_.fatType);
      own(start);
      if (!(fat_slot::Attr(s) & dos_attr::kDirectory)) continue;
      if (!g_.IsDataCluster(start)) return false;  // a directory without slots to read
      if (seen.insert(start).second) pending.push_back(start);
    }
  }
  return true;
}

Status FatVolume::Reread(FatEntryRef& ref) {
  uint8_t now[kFatSlotSize];
  Status rc = ref.dir.ReadSlot(image_, ref.slot, now);
  if (rc != 0) return rc;
  if (std::memcmp(now, ref.raw.data(), kFatSlotSize) != 0) return dos_error::kFileNotFound;
  return dos_error::kOk;
}

}  // namespace nv
