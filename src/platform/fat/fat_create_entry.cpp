// Creating a file on an image, or emptying one that exists.

#include <cstring>

#include "platform/disk/dos_path.h"
#include "platform/fat/fat_volume.h"

namespace nv {

int FatVolume::CreateFile(const DosPath& path, FatEntryRef& out) {
  if (path.empty() || !IsValidDosName(path.back())) return dos_error::kPathNotFound;
  int rc = CheckOwners();
  if (rc != 0) return rc;
  rc = Find(path, out);
  if (rc != 0 && rc != dos_error::kFileNotFound) return rc;
  uint32_t stamp = FatTimestampNow();

  if (rc == 0) {
    if (out.isDirectory() || (out.attr() & dos_attr::kReadOnly) || openEntries.count(out.key()))
      return dos_error::kAccessDenied;
    if (image_.readOnly()) return dos_error::kWriteProtected;
    std::vector<uint32_t> chain;
    rc = table_->Chain(fat_slot::FirstCluster(out.raw.data(), g_.fatType), chain);
    if (rc != 0) return rc;
    uint8_t* s = out.raw.data();
    fat_slot::SetFirstCluster(s, g_.fatType, 0);
    fat_slot::SetSize(s, 0);
    fat_slot::SetAttr(s, fat_slot::Attr(s) | dos_attr::kArchive);
    fat_slot::SetTimes(s, stamp, false);
    // The slot first: should the FAT write fail, the freed clusters are only
    // lost, never shared.
    rc = out.dir.WriteSlot(image_, out.slot, s);
    if (rc != 0) return rc;
    table_->Free(chain);
    return table_->Flush();
  }

  if (image_.readOnly()) return dos_error::kWriteProtected;
  DosPath parent(path.begin(), path.end() - 1);
  FatDirectory dir;
  rc = OpenDirectory(parent, dir);
  if (rc != 0) return rc;
  std::vector<uint8_t> slots;
  rc = dir.ReadAll(image_, slots);
  if (rc != 0) return rc;
  size_t slot = dir.slotCount();
  bool atEnd = false;
  // The first two slots of a subdirectory belong to "." and "..": one that
  // shows free or ends the directory is damage, and such a directory gets
  // no new entry.
  if (!dir.isRoot())
    for (size_t i = 0; i < 2; ++i)
      if (fat_slot::IsDeleted(&slots[i * kFatSlotSize]) || fat_slot::IsEnd(&slots[i * kFatSlotSize]))
        return dos_error::kDeviceError;
  for (size_t i = 0; i < dir.slotCount(); ++i) {
    const uint8_t* s = &slots[i * kFatSlotSize];
    if (fat_slot::IsDeleted(s) || fat_slot::IsEnd(s)) {
      slot = i;
      atEnd = fat_slot::IsEnd(s);
      break;
    }
  }
  if (slot == dir.slotCount()) {
    // No free slot: the fixed root cannot grow, a directory grows by one
    // cluster of empty slots.
    if (dir.slotCount() >= kMaxDirectorySlots) return dos_error::kAccessDenied;
    rc = dir.Extend(image_, *table_);
    if (rc != 0) return rc;
    atEnd = true;
  } else if (atEnd && slot + 1 < dir.slotCount() && slots[(slot + 1) * kFatSlotSize] != 0) {
    // Whatever lies past the end mark must stay past it.
    uint8_t end = fat_slot::kEnd;
    rc = image_.Write(dir.SlotOffset(slot + 1), &end, 1);
    if (rc != 0) return rc;
  }

  out.dir = dir;
  out.slot = slot;
  uint8_t* s = out.raw.data();
  std::memset(s, 0, kFatSlotSize);
  fat_slot::SetName(s, path.back());
  fat_slot::SetAttr(s, dos_attr::kArchive);
  fat_slot::SetTimes(s, stamp, true);
  return dir.WriteSlot(image_, slot, s);
}

}  // namespace nv
