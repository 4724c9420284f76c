// Creating a file on an image, or emptying one that exists.

#include <cstring>

#include "platform/disk/dos_path.h"
#include "platform/fat/fat_volume.h"

namespace nv {

Status FatVolume::CreateFile(const DosPath& path, FatEntryRef& out) {
  if (path.empty() || !IsValidDosName(path.back())) return dos_error::kPathNotFound;
  FatImageFile::WriteBatch batch(image_);
  Status rc = CheckOwners();
  if (rc != 0) return rc;
  rc = Find(path, out);
  if (rc == 0) return EmptyFile(out);
  if (rc != dos_error::kFileNotFound) return rc;
  if (image_.ReadOnly()) return dos_error::kWriteProtected;
  FatDirectory dir;
  rc = OpenDirectory(DosPath(path.begin(), path.end() - 1), dir);
  if (rc != 0) return rc;
  size_t slot = 0;
  rc = TakeFreeSlot(dir, slot);
  if (rc != 0) return rc;

  out.dir = dir;
  out.slot = slot;
  uint8_t* s = out.raw.data();
  std::memset(s, 0, kFatSlotSize);
  fat_slot::SetName(s, path.back());
  fat_slot::SetAttr(s, dos_attr::kArchive);
  fat_slot::SetTimes(s, FatTimestampNow(), true);
  return dir.WriteSlot(image_, slot, s);
}

Status FatVolume::EmptyFile(FatEntryRef& entry) {
  if (entry.IsDirectory() || (entry.Attr() & dos_attr::kReadOnly) || IsOpen(entry.Key()))
    return dos_error::kAccessDenied;
  if (image_.ReadOnly()) return dos_error::kWriteProtected;
  std::vector<uint32_t> chain;
  Status rc = table_->Chain(fat_slot::FirstCluster(entry.raw.data(), g_.fatType), chain);
  if (rc != 0) return rc;
  uint8_t* s = entry.raw.data();
  fat_slot::SetFirstCluster(s, g_.fatType, 0);
  fat_slot::SetSize(s, 0);
  fat_slot::SetAttr(s, fat_slot::Attr(s) | dos_attr::kArchive);
  fat_slot::SetTimes(s, FatTimestampNow(), false);
  // The slot first: should the FAT write fail, the freed clusters are only
  // lost, never shared.
  if (!chain.empty()) {
    rc = table_->MarkFreeCountUnknown();
    if (rc != 0) return rc;
  }
  rc = entry.dir.WriteSlot(image_, entry.slot, s);
  if (rc != 0) return rc;
  table_->Free(chain);
  return table_->Flush();
}

Status FatVolume::TakeFreeSlot(FatDirectory& dir, size_t& slot) {
  std::vector<uint8_t> slots;
  Status rc = dir.ReadAll(image_, slots);
  if (rc != 0) return rc;
  const size_t count = dir.SlotCount();
  // The first two slots of a subdirectory belong to "." and "..": one that
  // shows free or ends the directory is damage, and such a directory gets
  // no new entry.
  if (!dir.IsRoot())
    for (size_t i = 0; i < 2; ++i)
      if (fat_slot::IsDeleted(&slots[i * kFatSlotSize]) ||
          fat_slot::IsEnd(&slots[i * kFatSlotSize]))
        return dos_error::kDeviceError;
  slot = count;
  bool atEnd = false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* s = &slots[i * kFatSlotSize];
    if (fat_slot::IsDeleted(s) || fat_slot::IsEnd(s)) {
      slot = i;
      atEnd = fat_slot::IsEnd(s);
      break;
    }
  }
  if (slot == count) {
    // No free slot: the fixed root cannot grow, a directory grows by one
    // cluster of empty slots.
    if (count >= kMaxDirectorySlots) return dos_error::kAccessDenied;
    return dir.Extend(image_, *table_);
  }
  if (atEnd && slot + 1 < count && slots[(slot + 1) * kFatSlotSize] != 0) {
    // Whatever lies past the end mark must stay past it.
    uint8_t end = fat_slot::kEnd;
    return image_.Write(dir.SlotOffset(slot + 1), &end, 1);
  }
  return dos_error::kOk;
}

}  // namespace nv
