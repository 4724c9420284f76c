#include "platform/fat/fat_image_drive.h"

#include <cstring>
#include <limits>

#include "dos/dos_name.h"
#include "platform/fat/fat_file_handles.h"
#include "platform/fat/fat_long_name.h"
#include "platform/fat/fat_volume.h"

namespace nv {

namespace {

// A directory of an image read once, in slot order.
class FatSnapshot : public DirSnapshot {
 public:
  FatSnapshot(std::shared_ptr<FatVolume> volume, FatDirectory dir)
      : volume_(std::move(volume)), dir_(std::make_shared<const FatDirectory>(std::move(dir))) {}

  void Add(DriveEntry entry, size_t slot, const uint8_t* raw) {
    entries.push_back(std::move(entry));
    Seen seen;
    seen.slot = slot;
    std::memcpy(seen.raw.data(), raw, kFatSlotSize);
    seen_.push_back(seen);
  }

  bool StillPresent(size_t i) override {
    if (i >= seen_.size()) return false;
    uint8_t now[kFatSlotSize];
    if (dir_->ReadSlot(volume_->Image(), seen_[i].slot, now) != 0) return false;
    return std::memcmp(now, seen_[i].raw.data(), kHeadBytes) == 0;
  }

  bool Fetch(size_t i, DriveEntry& out, EntryPlacePtr& place) override {
    place.reset();
    if (!StillPresent(i)) return false;
    out = entries[i];
    auto found = std::make_shared<FatPlace>();
    found->dir = dir_;
    found->slot = seen_[i].slot;
    // What the search read, and showed: the size the entry is taken with.
    found->seen = std::make_shared<FatSlotBytes>(seen_[i].raw);
    place = std::move(found);
    return true;
  }

  std::string SourceName(size_t i) override {
    uint8_t slot[kFatSlotSize];
    std::vector<size_t> run;
    if (i >= seen_.size() || dir_->ReadSlot(volume_->Image(), seen_[i].slot, slot) != 0 ||
        dir_->LongNameSlotsOf(volume_->Image(), seen_[i].slot, slot, run) != 0) {
      return {};
    }
    return LongNameOf(volume_->Image(), *dir_, run);
  }

 private:
  // An entry is still present while its name and attribute stand.
  static constexpr size_t kHeadBytes = fat_slot::kNameBytes + 1;
  struct Seen {
    size_t slot;
    FatSlotBytes raw;  // as the search read it
  };
  std::shared_ptr<FatVolume> volume_;
  std::shared_ptr<const FatDirectory> dir_;  // shared with the places handed out
  std::vector<Seen> seen_;
};

class FatImageDrive : public Drive {
 public:
  explicit FatImageDrive(std::shared_ptr<FatVolume> volume) : v_(std::move(volume)) {}

  Status OpenSnapshot(const DosPath& path, std::unique_ptr<DirSnapshot>& out,
                      EntryPlace* place) override {
    FatDirectory dir;
    Status rc = v_->OpenDirectory(path, dir, FatPlaceOf(place));
    if (rc != 0) return rc;
    std::vector<uint8_t> slots;
    rc = dir.ReadAll(v_->Image(), slots);
    if (rc != 0) return rc;
    auto snap = std::make_unique<FatSnapshot>(v_, dir);
    for (size_t i = 0; i < dir.SlotCount(); ++i) {
      const uint8_t* s = &slots[i * kFatSlotSize];
      if (fat_slot::IsEnd(s)) break;
      if (!fat_slot::IsShortEntry(s)) continue;
      snap->Add(EntryOf(s), i, s);
    }
    out = std::move(snap);
    return dos_error::kOk;
  }

  std::string NameOnMedium(const DosPath& path, EntryPlace* place) override {
    FatEntryRef ref;
    std::vector<size_t> run;
    if (path.empty() || v_->Find(path, ref, FatPlaceOf(place)) != 0 ||
        ref.dir.LongNameSlotsOf(v_->Image(), ref.slot, ref.raw.data(), run) != 0) {
      return {};
    }
    return LongNameOf(v_->Image(), ref.dir, run);
  }

  Status Stat(const DosPath& path, DriveEntry& out, EntryPlace* place,
              EntryPlacePtr* made) override {
    FatEntryRef ref;
    Status rc = v_->Find(path, ref, FatPlaceOf(place));
    if (rc != 0) return rc;
    out = EntryOf(ref.raw.data());
    if (!place && made) {
      auto found = std::make_shared<FatPlace>();
      found->dir = std::make_shared<const FatDirectory>(ref.dir);
      found->slot = ref.slot;
      found->seen = std::make_shared<FatSlotBytes>(ref.raw);
      *made = std::move(found);
    }
    return dos_error::kOk;
  }

  Status SetAttributes(const DosPath& path, uint8_t attr, EntryPlace* place) override {
    FatEntryRef ref;
    Status rc = v_->FindToChange(path, ref, FatPlaceOf(place));
    if (rc != 0) return rc;
    if (v_->Image().ReadOnly()) return dos_error::kWriteProtected;
    // Read-only, hidden, system and archive change; what kind of entry the
    // slot holds (directory, label) and the unused high bits stay.
    constexpr uint8_t kSettable =
        dos_attr::kReadOnly | dos_attr::kHidden | dos_attr::kSystem | dos_attr::kArchive;
    fat_slot::SetAttr(ref.raw.data(),
                      static_cast<uint8_t>((ref.Attr() & ~kSettable) | (attr & kSettable)));
    return ref.dir.WriteSlot(v_->Image(), ref.slot, ref.raw.data());
  }

  Status OpenBlock(const DosPath& path, bool forWriting, std::unique_ptr<BlockHandle>& out,
                   EntryPlace* place) override {
    Status rc = forWriting ? v_->CheckOwners() : dos_error::kOk;
    if (rc != 0) return rc;
    FatEntryRef ref;
    std::vector<uint32_t> chain;
    const FatPlace* fatPlace = FatPlaceOf(place);
    rc = OpenFile(path, fatPlace, forWriting, ref, chain);
    if (rc != 0) return rc;
    if (forWriting && (ref.Attr() & dos_attr::kReadOnly)) return dos_error::kAccessDenied;
    // A file that is open already (a log being written) is not opened a
    // second time: two handles would each free and take its clusters.
    if (v_->IsOpen(ref.Key())) return dos_error::kAccessDenied;
    // The handle's cut changes what the place has seen of the slot.
    std::shared_ptr<FatSlotBytes> seen =
        forWriting && fatPlace && fatPlace->Holds(ref) ? fatPlace->seen : nullptr;
    out = std::make_unique<FatBlockHandle>(v_, std::move(ref), std::move(chain), forWriting,
                                           std::move(seen));
    return dos_error::kOk;
  }

  Status OpenTextForReading(const DosPath& path, std::unique_ptr<TextHandle>& out,
                            EntryPlace* place) override {
    FatEntryRef ref;
    std::vector<uint32_t> chain;
    Status rc = OpenFile(path, FatPlaceOf(place), false, ref, chain);
    if (rc != 0) return rc;
    out = std::make_unique<FatTextReader>(v_, std::move(chain), fat_slot::Size(ref.raw.data()));
    return dos_error::kOk;
  }

  Status CreateText(const DosPath& path, std::unique_ptr<TextHandle>& out) override {
    if (path.empty()) return dos_error::kAccessDenied;
    FatEntryRef ref;
    Status rc = v_->CreateFile(path, ref);
    if (rc != 0) return rc;
    out = std::make_unique<FatTextWriter>(v_, std::move(ref));
    return dos_error::kOk;
  }

  Status EraseFile(const DosPath& path, EraseName name, EntryPlace* place) override {
    Status rc = v_->CheckOwners();
    if (rc != 0) return rc;
    FatEntryRef ref;
    rc = v_->FindToChange(path, ref, FatPlaceOf(place));
    if (rc != 0) return rc;
    if (ref.IsDirectory() || (ref.Attr() & dos_attr::kReadOnly)) return dos_error::kAccessDenied;
    return Remove(ref, name);
  }

  Status RemoveDirectory(const DosPath& path, EraseName name, EntryPlace* place) override {
    if (path.empty()) return dos_error::kCurrentDirectory;
    Status rc = v_->CheckOwners();
    if (rc != 0) return rc;
    // "." and ".." stand for a directory whose own entry is elsewhere; it
    // goes only under its own name, so no entry is left pointing at freed
    // clusters.
    if (IsDotName(path.back())) return dos_error::kAccessDenied;
    FatEntryRef ref;
    rc = v_->FindToChange(path, ref, FatPlaceOf(place));
    if (rc == dos_error::kFileNotFound) return dos_error::kPathNotFound;
    if (rc != 0) return rc;
    if (!ref.IsDirectory() || (ref.Attr() & dos_attr::kReadOnly)) return dos_error::kAccessDenied;
    FatDirectory dir;
    uint32_t first = fat_slot::FirstCluster(ref.raw.data(), v_->Geometry().fatType);
    if (first == 0) return dos_error::kDeviceError;
    rc = v_->ClaimDirectory(path, path.size(), first);
    if (rc != 0) return rc;
    rc = dir.Open(v_->Geometry(), v_->Table(), first);
    if (rc != 0) return rc;
    std::vector<uint8_t> slots;
    rc = dir.ReadAll(v_->Image(), slots);
    if (rc != 0) return rc;
    for (size_t i = 0; i < dir.SlotCount(); ++i) {
      const uint8_t* s = &slots[i * kFatSlotSize];
      if (fat_slot::IsEnd(s)) break;
      // Long-name slots without their short entry name nothing.
      if (!fat_slot::IsShortEntry(s)) continue;
      std::string name = fat_slot::ShortName(s);
      if ((fat_slot::Attr(s) & dos_attr::kDirectory) && IsDotName(name)) continue;
      return dos_error::kAccessDenied;
    }
    rc = Remove(ref, name);
    if (rc == 0) v_->ForgetDirectory(first);
    return rc;
  }

  std::optional<EntryIdentity> Identify(const DosPath& path, EntryPlace* place) override {
    constexpr uint64_t kRoot = std::numeric_limits<uint64_t>::max();
    // Clusters and slots name an entry inside this image only.
    const auto space = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
    if (path.empty()) return EntryIdentity{kRoot, kRoot, space};
    FatEntryRef ref;
    if (v_->Find(path, ref, FatPlaceOf(place)) != 0) return std::nullopt;
    return EntryIdentity{ref.dir.FirstCluster(), ref.slot, space};
  }

  std::string ImagePath() const override { return v_->ImagePath(); }

  std::string Describe() const override {
    return v_->ImagePath() + " (FAT" + std::to_string(v_->Geometry().fatType) + " image)";
  }

  // The image file, then the path inside it by long names, DOS style.
  HostLocation Locate(const DosPath& path) override {
    HostLocation where{v_->ImagePath() + ":", {}, '\\'};
    bool found = true;
    for (size_t i = 0; i < path.size(); ++i) {
      std::string name;
      FatEntryRef ref;
      std::vector<size_t> run;
      DosPath prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i + 1));
      if (found && v_->Find(prefix, ref) == 0) {
        if (ref.dir.LongNameSlotsOf(v_->Image(), ref.slot, ref.raw.data(), run) == 0)
          name = LongNameOf(v_->Image(), ref.dir, run);
      } else {
        found = false;
      }
      where.names.push_back(name.empty() ? path[i] : name);
    }
    return where;
  }

 private:
  DriveEntry EntryOf(const uint8_t* s) const {
    DriveEntry e;
    e.name = fat_slot::ShortName(s);
    e.attr = fat_slot::Attr(s) & dos_attr::kAll;
    e.dateTime = fat_slot::DateTime(s);
    e.size = (e.attr & dos_attr::kDirectory) ? 0 : fat_slot::Size(s);
    return e;
  }

  // A file with its checked chain, which must be long enough for its size;
  // for writing, still the entry that `place` has seen (FindToChange).
  Status OpenFile(const DosPath& path, const FatPlace* place, bool forWriting, FatEntryRef& ref,
                  std::vector<uint32_t>& chain) {
    Status rc = forWriting ? v_->FindToChange(path, ref, place) : v_->Find(path, ref, place);
    if (rc != 0) return rc;
    if (ref.IsDirectory()) return dos_error::kAccessDenied;
    return FileChain(ref, chain);
  }

  Status FileChain(const FatEntryRef& ref, std::vector<uint32_t>& chain) {
    const FatGeometry& g = v_->Geometry();
    Status rc = v_->Table().Chain(fat_slot::FirstCluster(ref.raw.data(), g.fatType), chain);
    if (rc != 0) return rc;
    if (!ref.IsDirectory()) {
      uint64_t needed =
          (uint64_t{fat_slot::Size(ref.raw.data())} + g.ClusterBytes() - 1) / g.ClusterBytes();
      if (chain.size() < needed) return dos_error::kDeviceError;
    }
    return dos_error::kOk;
  }

  // Marks the entry and its long-name slots deleted and frees its chain,
  // once every part of it has been read and checked. With kClean the slots
  // keep the deletion mark alone, nothing of the name.
  //
  // The order leaves the image whole wherever the program stops between
  // two writes: the long-name slots and the short slot change together, in
  // one write where they stand side by side on the image (else the
  // long-name slots first, so no short entry is left behind a long name
  // that is half gone); the FAT follows, so at worst the chain stays
  // allocated with no entry naming it (lost space, never a name that
  // points at free clusters), while the FAT32 free count says unknown.
  Status Remove(FatEntryRef& ref, EraseName name) {
    if (v_->IsOpen(ref.Key())) return dos_error::kAccessDenied;
    if (v_->Image().ReadOnly()) return dos_error::kWriteProtected;
    FatImageFile::WriteBatch batch(v_->Image());
    std::vector<uint32_t> chain;
    Status rc = FileChain(ref, chain);
    if (rc != 0) return rc;
    std::vector<size_t> longName;
    rc = ref.dir.LongNameSlotsOf(v_->Image(), ref.slot, ref.raw.data(), longName);
    if (rc != 0) return rc;

    // The slots from the long name's first (the lowest) to the short slot,
    // as they will be.
    const size_t first = ref.slot - longName.size();
    std::vector<uint8_t> slots((longName.size() + 1) * kFatSlotSize);
    for (size_t k = 0; k < longName.size(); ++k) {
      rc = ref.dir.ReadSlot(v_->Image(), first + k, &slots[k * kFatSlotSize]);
      if (rc != 0) return rc;
    }
    std::memcpy(&slots[longName.size() * kFatSlotSize], ref.raw.data(), kFatSlotSize);
    const bool clean = name == EraseName::kClean;
    for (size_t k = 0; k <= longName.size(); ++k) {
      uint8_t* s = &slots[k * kFatSlotSize];
      if (clean)
        fat_slot::MakeNamelessDeleted(s);
      else
        s[0] = fat_slot::kDeleted;
    }
    if (!chain.empty()) {
      rc = v_->Table().MarkFreeCountUnknown();
      if (rc != 0) return rc;
    }
    rc = ref.dir.WriteSlots(v_->Image(), first, longName.size() + 1, slots.data());
    if (rc != 0) return rc;
    std::memcpy(ref.raw.data(), &slots[longName.size() * kFatSlotSize], kFatSlotSize);
    v_->Table().Free(chain);
    return v_->Table().Flush();
  }

  std::shared_ptr<FatVolume> v_;
};

}  // namespace

std::unique_ptr<Drive> OpenFatImageDrive(const std::string& imagePath, std::string& error) {
  auto volume = FatVolume::Open(imagePath, error);
  if (!volume) return nullptr;
  return std::make_unique<FatImageDrive>(std::move(volume));
}

}  // namespace nv
