#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/attributes.h"
#include "dos/dos_error.h"
#include "platform/disk/flush_rule.h"
#include "platform/posix/data_reach.h"
#include "platform/posix/status.h"

namespace nv {

// A path inside one drive: the components below its root, each an upper-case
// DOS name that has already been checked to fit the 8.3 fields. Empty: the
// root.
using DosPath = std::vector<std::string>;

// One directory entry as DOS sees it.
struct DriveEntry {
  std::string name;  // upper-case 8.3 name; "." and ".." as they are
  uint8_t attr = 0;
  uint32_t dateTime = 0;  // packed DOS date (high word) and time (low word)
  int64_t size = 0;
  // The entry is the root of another mount (a host bind mount, say): a walk
  // neither enters nor erases it.
  bool mountPoint = false;
};

// Names one file or directory of a drive independently of the path form
// used to reach it, so two paths can be recognised as the same entry.
struct EntryIdentity {
  // What holds the entry's number: the device of a host entry; on an
  // image, the first cluster of the directory whose slot it is.
  uint64_t container = 0;
  // The entry's number there: a host entry's inode; an image entry's slot.
  uint64_t index = 0;
  // Where container and index are unique: 0 for every host drive (device
  // and inode, the same file whichever letter reaches it), another value
  // for each drive whose numbers mean something only inside it.
  uint64_t scope = 0;
  auto operator<=>(const EntryIdentity&) const = default;
};

// What a drive's lookup found of one entry: where the entry stands on the
// medium and what the lookup read of it (on a host drive its directory,
// host name and one status call; on an image its directory and slot). The
// drive that made it alone reads it; above the drives it is an opaque
// token. A search hands one out with each entry it returns, the path
// resolver keeps it beside the entry's path, and the drive calls on that
// entry take it back, so the drive need not look the entry up again by
// name. A place never stands in for a check: every call that changes the
// entry still checks it on the medium right before the change, and a drive
// trusts a place only for what nothing has changed since it was made.
class EntryPlace {
 public:
  // `maker` names the kind of drive that made the place: each kind points
  // to an object of its own, so a drive tells its own places from others.
  explicit EntryPlace(const void* maker) : maker_(maker) {}
  const void* Maker() const { return maker_; }

  // What the lookup read of the entry (its kind, size, mode) is still
  // current: false once a later directory search has begun, or once the
  // run itself has changed the entry. Where the entry stands, and which
  // entry it is, still hold then; the drive reads the rest again.
  bool current = true;

 protected:
  // A place is owned through the shared pointer its drive made, which
  // destroys it as what it is.
  ~EntryPlace() = default;

 private:
  const void* maker_;
};
using EntryPlacePtr = std::shared_ptr<EntryPlace>;

// A directory read once. Entries stand in the order that searches return
// them ("." and ".." first in every directory but the root). A snapshot that
// holds its entries in full keeps them in `entries`; one that reads an
// entry's details only when a search reaches it overrides the accessors.
class DirSnapshot {
 public:
  virtual ~DirSnapshot() = default;
  std::vector<DriveEntry> entries;

  virtual size_t Count() const { return entries.size(); }
  // The name of entry i and its attribute bits as far as the snapshot knows
  // them without reading the entry again. The bits that keep an entry out of
  // a search (hidden, system, volume label, directory) are exact.
  virtual std::string_view NameAt(size_t i) const { return entries[i].name; }
  virtual uint8_t AttrAt(size_t i) const { return entries[i].attr; }
  // Entry i as it is now; false when it has disappeared since the snapshot
  // was taken. `place` receives where the drive found it (see EntryPlace),
  // or nothing where the drive keeps no place.
  virtual bool Fetch(size_t i, DriveEntry& out, EntryPlacePtr& place) {
    place.reset();
    if (!StillPresent(i)) return false;
    out = entries[i];
    return true;
  }
  bool Fetch(size_t i, DriveEntry& out) {
    EntryPlacePtr unused;
    return Fetch(i, out, unused);
  }
  // False when entry i of `entries` has disappeared since the snapshot was
  // taken.
  virtual bool StillPresent(size_t) { return true; }
  // The name on the medium that entry i stands for: the host name on a host
  // drive, the long name (as UTF-8) on a FAT image; empty where there is
  // none ("." and "..", a short name without a long one). Bytes read from
  // the disk: they may hold anything.
  virtual std::string SourceName(size_t) { return {}; }
};

// A file opened for block access. Counts and positions are in bytes.
class BlockHandle {
 public:
  virtual ~BlockHandle() = default;
  virtual Status Seek(int64_t position) = 0;
  // Writes all `count` bytes at the position and advances it. A full medium
  // is no error: written then tells how many bytes went out (less than
  // count). Writing to a file opened read-only is an error (5).
  virtual Status Write(const uint8_t* data, size_t count, size_t& written) = 0;
  // Cuts the file at the position. Data written before is synced to the
  // medium first, so the overwritten contents reach the disk before the cut.
  // kEntryChanged, without a cut, when the file has gained a name meanwhile.
  virtual Status Truncate() = 0;
  virtual Status Close() = 0;
  // True when the file has other names (hard links) besides this one.
  virtual bool HasOtherLinks() const = 0;
  // The number of names the file has; 1 where a drive has no hard links.
  virtual int64_t LinkCount() const { return HasOtherLinks() ? 2 : 1; }
  // False when the open file is not the one the search found, or has gained
  // a name since: nothing may then be written to it nor cut.
  virtual bool StillTheFileFound() const { return true; }
  // The identity of the open file, as Drive::Identify gives it for the name
  // that leads to it; nothing when the drive cannot tell.
  virtual std::optional<EntryIdentity> Identity() const { return std::nullopt; }

  // The rest of these have answers that fit a file which lies in place on
  // its medium, without holes, and which nothing else changes: a file of an
  // image keeps them.

  // True when writing in place would not reach the medium blocks that hold
  // the file's data, or the drive cannot show that it would: the file system
  // writes a copy elsewhere, shares the blocks with another file, stores
  // them encoded or journals them, or does not show where they lie.
  virtual bool DataOutOfReach() const { return false; }
  // Why, in the words of ReachLimit; a drive that tells no more than
  // DataOutOfReach calls every such file one that is copied on write.
  virtual ReachLimit DataReach() const {
    return DataOutOfReach() ? ReachLimit::kCopyOnWrite : ReachLimit::kInReach;
  }
  // After the overwrite was brought to the medium: false when the data no
  // longer lies where it lay when DataReach was asked (the file system put
  // the overwrite in new blocks, and the old ones may keep the data). True
  // where the drive keeps data in place without a map to show it.
  virtual bool LayoutKept() { return true; }
  // The first region of data that does not end before `from`: its start (at
  // or after `from`) and its end. A hole holds no data. Both are
  // kNoMoreData when the file holds no data at or after `from`.
  static constexpr int64_t kNoMoreData = INT64_MAX;
  struct DataRegion {
    int64_t start;
    int64_t end;
  };
  virtual DataRegion NextData(int64_t from) { return {from, kNoMoreData}; }
  // The file's length now, which another program may have changed since it
  // was opened; nothing when it cannot be told.
  virtual std::optional<int64_t> CurrentLength() { return std::nullopt; }
  // Brings what was written to the medium, as Truncate does before its cut;
  // a Truncate after it without writes in between need not sync again.
  virtual Status Sync() { return dos_error::kOk; }
  // Writes `fill` over the space that the file holds on its medium past its
  // length, which a cut or a delete would free with older data in it: on an
  // image, the rest of its last cluster and any clusters its chain has
  // beyond its size. `covered` is the count of bytes written, or -1 where
  // the drive has no slack a write can reach: a host file system hands out
  // a block's tail zeroed, so the default writes nothing.
  virtual Status FillSlack(uint8_t /*fill*/, int64_t& covered) {
    covered = -1;
    return dos_error::kOk;
  }
  // How the file's overwrite is made durable before its cut (FlushRule):
  // a drive that cannot tell flushes each file.
  virtual FlushRule Rule() const { return FlushRule::kFlushEachFile; }
  // Sends what was written to the device and waits until the device has
  // taken it, without flushing the device's cache; where that cannot be
  // done alone, a whole Sync. Under kJournalOrders this is what a cut must
  // wait for: the handle then needs no Sync before its Truncate.
  virtual Status WriteOut() { return Sync(); }
  // After a Sync: reads the file's data in [0, length) back from the medium,
  // past any cache of its pages, and compares every byte with `fill`; holes
  // are passed over. 0 with `same` true when all of it read back as fill,
  // false at the first byte that did not or when the file ends early; an
  // error code when the medium could not be read. A drive that cannot read
  // its medium back says so with same false.
  virtual Status VerifyFill(int64_t length, uint8_t fill, bool& same) {
    (void)length;
    (void)fill;
    same = false;
    return dos_error::kOk;
  }
};

// A text file's bytes: read in sequence, or written and flushed.
class TextHandle {
 public:
  virtual ~TextHandle() = default;
  // Reads up to capacity bytes; got 0 means the end of the file.
  virtual Status Read(uint8_t* buf, size_t capacity, size_t& got) = 0;
  // Writes all bytes; written tells how many went out before a full medium.
  virtual Status Write(const char* data, size_t count, size_t& written) = 0;
  virtual Status Flush() = 0;
  virtual Status Close() = 0;
};

// Where a DOS path leads on the host, for messages: the host directory or
// image file the drive is, and the names on the medium that the path's
// components stand for, joined by `separator`.
struct HostLocation {
  std::string root;
  std::vector<std::string> names;  // bytes from the medium: they may hold anything
  char separator = '/';
};

// What erasing an entry leaves of its name. A plain delete leaves it, as
// DOS does, so an undelete tool may still bring the entry back. After a
// clean the name goes too, where the drive keeps names in slots it can
// overwrite (a FAT image); a host drive cannot reach the directory blocks of
// its file system and does a plain delete either way.
enum class EraseName { kKeep, kClean };

// A drive: one mounted host directory or FAT image. Every operation returns
// 0 or one of the error codes above; none ends the program. The calls that
// change an entry (attributes, an open for writing, erase, remove) act only
// on the entry that the search found, still reached by its names from the
// drive's root: otherwise they do nothing and return kEntryChanged.
//
// The calls on one entry take the place (see EntryPlace) that a search of
// this drive handed out with that entry under the same path, or null when
// the caller keeps none: the drive then looks the path up by name. With a
// place, "the entry the search found" is the one the place names.
class Drive {
 public:
  virtual ~Drive() = default;

  // Reads the directory at `dir` (3 when it is missing or not a directory).
  // `place`: where a search found the directory itself, or null.
  virtual Status OpenSnapshot(const DosPath& dir, std::unique_ptr<DirSnapshot>& out,
                              EntryPlace* place) = 0;
  Status OpenSnapshot(const DosPath& dir, std::unique_ptr<DirSnapshot>& out) {
    return OpenSnapshot(dir, out, nullptr);
  }
  // The entry that `path` names (2 when it is missing, 3 when a directory on
  // the way is). The root has no entry of its own: 3. Without a `place`,
  // `made` (when not null) receives the place of the entry the lookup
  // found, for a caller that keeps it (a search of one name does).
  virtual Status Stat(const DosPath& path, DriveEntry& out, EntryPlace* place,
                      EntryPlacePtr* made) = 0;
  Status Stat(const DosPath& path, DriveEntry& out) { return Stat(path, out, nullptr, nullptr); }
  virtual Status SetAttributes(const DosPath& path, uint8_t attr, EntryPlace* place) = 0;
  Status SetAttributes(const DosPath& path, uint8_t attr) {
    return SetAttributes(path, attr, nullptr);
  }
  virtual Status OpenBlock(const DosPath& path, bool forWriting, std::unique_ptr<BlockHandle>& out,
                           EntryPlace* place) = 0;
  Status OpenBlock(const DosPath& path, bool forWriting, std::unique_ptr<BlockHandle>& out) {
    return OpenBlock(path, forWriting, out, nullptr);
  }
  virtual Status OpenTextForReading(const DosPath& path, std::unique_ptr<TextHandle>& out,
                                    EntryPlace* place) = 0;
  Status OpenTextForReading(const DosPath& path, std::unique_ptr<TextHandle>& out) {
    return OpenTextForReading(path, out, nullptr);
  }
  // Creates the file, or empties an existing one.
  virtual Status CreateText(const DosPath& path, std::unique_ptr<TextHandle>& out) = 0;
  // CreateText for an existing file that a question asked about: it is
  // emptied only while `path` still leads to `asked`, a file with no other
  // name; otherwise nothing is done (kEntryChanged).
  virtual Status ReplaceAskedText(const DosPath& path, const EntryIdentity& asked,
                                  std::unique_ptr<TextHandle>& out) {
    if (Identify(path) != asked) return dos_error::kEntryChanged;
    return CreateText(path, out);
  }
  virtual Status EraseFile(const DosPath& path, EraseName name, EntryPlace* place) = 0;
  Status EraseFile(const DosPath& path, EraseName name = EraseName::kKeep) {
    return EraseFile(path, name, nullptr);
  }
  // Removes an empty directory.
  virtual Status RemoveDirectory(const DosPath& path, EraseName name, EntryPlace* place) = 0;
  Status RemoveDirectory(const DosPath& path, EraseName name = EraseName::kKeep) {
    return RemoveDirectory(path, name, nullptr);
  }
  virtual std::optional<EntryIdentity> Identify(const DosPath& path, EntryPlace* place) = 0;
  std::optional<EntryIdentity> Identify(const DosPath& path) { return Identify(path, nullptr); }
  // The name on the medium that the entry at `path` stands for, as a
  // snapshot's SourceName gives it; empty where there is none or the entry
  // is not there.
  virtual std::string NameOnMedium(const DosPath&, EntryPlace*) { return {}; }
  std::string NameOnMedium(const DosPath& path) { return NameOnMedium(path, nullptr); }
  // Identify, checked right before a change: the names from the drive's
  // root still lead to the entry. Nothing when they no longer do.
  virtual std::optional<EntryIdentity> IdentifyBeforeChange(const DosPath& path,
                                                            EntryPlace* place) {
    return Identify(path, place);
  }
  std::optional<EntryIdentity> IdentifyBeforeChange(const DosPath& path) {
    return IdentifyBeforeChange(path, nullptr);
  }
  // True when a change to the entry at `path` was refused because the
  // directory that holds it is no longer reached from the drive's root by
  // its names: the drive leaves every entry in it as it is.
  virtual bool DirectoryLeft(const DosPath&, EntryPlace*) { return false; }
  // Brings everything the run wrote on the drive's file system to the
  // medium at once (syncfs on a host directory); the periodic sync of
  // files cleaned under kJournalOrders. A drive whose files are each
  // flushed on their own has nothing left to bring.
  virtual Status SyncMedium() { return dos_error::kOk; }
  // Host-visible description for messages, e.g. the mounted path.
  virtual std::string Describe() const = 0;
  // The host file that holds the drive, for a drive that is an image (it
  // names the image a kImageChanged failure concerns); empty otherwise.
  virtual std::string ImagePath() const { return {}; }
  // The host names behind the components of `path`, as far as they can be
  // found: a host name on a host directory, a long name (else the short one)
  // on a FAT image. A component that names nothing, or holds wildcards,
  // stays as given, and so does every one after it.
  virtual HostLocation Locate(const DosPath& path) { return {Describe(), path, '/'}; }
};

}  // namespace nv
