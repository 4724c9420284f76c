#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/disk/drive.h"
#include "platform/fat/fat_boot_sector.h"
#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_image_file.h"
#include "platform/fat/fat_table.h"

namespace nv {

using FatSlotBytes = std::array<uint8_t, kFatSlotSize>;

// A short entry found by its path: the directory that holds it, its slot
// and the slot's bytes as read.
struct FatEntryRef {
  FatDirectory dir;
  size_t slot = 0;
  FatSlotBytes raw{};

  uint8_t Attr() const { return fat_slot::Attr(raw.data()); }
  bool IsDirectory() const { return (Attr() & dos_attr::kDirectory) != 0; }
  // Which entry this is, whatever path reached it.
  std::pair<uint32_t, size_t> Key() const { return {dir.FirstCluster(), slot}; }
};

// Where a search found a short entry: the directory that holds it and its
// slot. A lookup with it reads that one slot and takes it when it still
// holds the name, instead of searching the directory again.
inline constexpr char kFatPlaceMaker = 'f';
struct FatPlace : EntryPlace {
  FatPlace() : EntryPlace(&kFatPlaceMaker) {}
  std::shared_ptr<const FatDirectory> dir;
  size_t slot = 0;
  // The slot as the search read it, or as the run itself wrote it since
  // (a cut, through a handle opened with the place, which shares it): a
  // change goes only to an entry that still has its name, first cluster
  // and size (FatVolume::FindToChange).
  std::shared_ptr<FatSlotBytes> seen;

  // True when `ref` is the entry in the place's slot.
  bool Holds(const FatEntryRef& ref) const {
    return dir && ref.slot == slot && ref.dir.FirstCluster() == dir->FirstCluster();
  }
};

// `place` as a FAT place; null when it is none.
inline const FatPlace* FatPlaceOf(const EntryPlace* place) {
  return place && place->Maker() == &kFatPlaceMaker ? static_cast<const FatPlace*>(place) : nullptr;
}

// One mounted image: the file, its layout and its FAT, shared by the drive
// and every snapshot and handle it gives out.
class FatVolume {
 public:
  static std::shared_ptr<FatVolume> Open(const std::string& path, std::string& error);

  const std::string& ImagePath() const { return path_; }
  FatImageFile& Image() { return image_; }
  const FatGeometry& Geometry() const { return g_; }
  FatTable& Table() { return *table_; }

  // Opens the directory that `dir` names (3 when missing or not a
  // directory, 162 when damaged). `place`: where a search found it, or null.
  Status OpenDirectory(const DosPath& dir, FatDirectory& out, const FatPlace* place = nullptr);
  // Finds the file or directory `path` names (2 missing, 3 a directory on
  // the way missing or the root, 162 damaged). Volume labels, deleted and
  // long-name slots are never found. With `place`, the slot a search found
  // is read first: while it still holds the name, nothing else is read.
  Status Find(const DosPath& path, FatEntryRef& out, const FatPlace* place = nullptr);
  // Find for a call that changes the entry. With a place made for this
  // very name, the entry is taken only in the place's slot, and only while
  // that slot holds the first cluster and size the place has seen there:
  // kEntryChanged when another entry stands in the slot or under the name
  // now (one deleted and another renamed to its name by another program
  // while a question waited), 2 or 3 when the name leads nowhere now. A
  // place of another name, or none: Find.
  Status FindToChange(const DosPath& path, FatEntryRef& out, const FatPlace* place);

  // Makes `path` an empty file for writing: an existing file is emptied
  // (its chain freed, its long name kept), else a short entry is written
  // into the first deleted or unused slot of its directory, which grows by
  // a cluster when it has none. New and emptied files get the archive bit
  // and the current date and time. 5 for a directory, a read-only or open
  // file, a full fixed root or no cluster left to grow a directory; 3 for
  // a name that is no valid 8.3 name; 150 on a read-only image; 162 for a
  // damaged directory (a subdirectory whose "." or ".." slot shows free).
  Status CreateFile(const DosPath& path, FatEntryRef& out);

  // A directory is reached by one path only. The first path that reaches a
  // directory cluster owns it; the same cluster met under another path (a
  // cross-linked or looping directory of a damaged image) gives 162, so a
  // walk over such an image ends, and a directory that another path still
  // uses is never removed through a second name. `length` components of
  // `path` name the directory.
  Status ClaimDirectory(const DosPath& path, size_t length, uint32_t firstCluster);
  // A removed directory's cluster may come back as anything.
  void ForgetDirectory(uint32_t firstCluster) { dirOwners_.erase(firstCluster); }

  // Before the first change to the image: every directory is read once and
  // every entry's chain followed. An entry that starts at a cluster the FAT
  // shows free holds it (no new file takes it), and a cluster that two
  // entries' chains hold (cross-linked at the start of one) makes both give
  // 162, so no change frees or overwrites what another entry still names.
  // A directory whose slots cannot be read (its chain reaches no cluster, or
  // loops, or lies outside the image) could name any cluster: then the
  // whole image is damaged for writes, and this gives 162 now and ever
  // after. Linear in the directories and chains of the image; done once.
  Status CheckOwners();

  // Re-reads a slot and returns 0 only when it still holds the same entry.
  Status Reread(FatEntryRef& ref);

  // Entries with an open handle may not be erased, emptied or opened again.
  using EntryKey = std::pair<uint32_t, size_t>;
  void MarkOpen(const EntryKey& key) { openEntries_.insert(key); }
  void MarkClosed(const EntryKey& key) { openEntries_.erase(key); }
  bool IsOpen(const EntryKey& key) const { return openEntries_.count(key) != 0; }

 private:
  Status FindInDirectory(const FatDirectory& dir, const std::string& name, FatEntryRef& out);
  // True, with the entry, when the slot of `place` still holds `name`.
  bool StillAt(const FatPlace& place, const std::string& name, FatEntryRef& out);
  // The steps of CreateFile: an existing file emptied (its chain freed), and
  // the slot a new entry takes in `dir` (the first deleted or unused one,
  // or the first of a cluster added to the directory).
  Status EmptyFile(FatEntryRef& entry);
  Status TakeFreeSlot(FatDirectory& dir, size_t& slot);
  // The walk of CheckOwners; false when a directory cannot be read.
  bool ReadEveryOwner();
  bool ownersChecked_ = false;
  bool damaged_ = false;

  std::string path_;
  FatImageFile image_;
  FatGeometry g_;
  std::unique_ptr<FatTable> table_;
  // The path that owns each directory cluster met so far.
  std::map<uint32_t, DosPath> dirOwners_;
  std::set<EntryKey> openEntries_;
};

}  // namespace nv
