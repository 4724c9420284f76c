#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/disk/dos_path.h"
#include "platform/disk/drive_table.h"

namespace nv {

// A DOS path text with its drive found: the directory part resolved (each
// directory a ".." left checked to exist), the last component as given.
struct ResolvedPath {
  Drive* drive = nullptr;
  int driveIndex = -1;  // set once the text names a drive letter, mounted or not
  DosPath directory;
  std::string last;
  // The text holds a "..": where it leads depends on what the disk holds.
  bool metDotDot = false;
};

// An entry that a path text names.
struct EntryAt {
  Drive* drive = nullptr;
  // Its path on the drive, held by the resolver until its next call.
  const DosPath* path = nullptr;
  // Where a search of the drive found it (PathResolver::KeepFound); null
  // when none is kept.
  EntryPlace* place = nullptr;
};

// Where every DOS path text the program names is taken apart and found on
// its drive: the disk services and the --list listing both resolve through
// it. The entry resolved last is kept, so the calls that follow on the same
// entry (its size, attributes, open, erase), which name it by the same text,
// do not take it apart again. What a search found of the entries it handed
// out is kept here too, as the place its drive made (see EntryPlace): the
// calls that follow on such an entry give the drive its place back, and no
// drive keeps a record of its own of what a search found.
class PathResolver {
 public:
  explicit PathResolver(DriveTable& drives) : drives_(drives) {}

  // The drive and directory of `text`, its last component as given: 0, 3
  // for a bad path or a ".." out of a missing directory, 15 for a bad or
  // unmounted drive letter.
  Status Resolve(std::string_view text, ResolvedPath& out);

  // The entry `text` names: its drive, its path and its kept place. "."
  // and ".." as the last component stand for the directory itself and its
  // parent; "NAME." for "NAME"; an empty one names the root (only without
  // directories).
  Status ResolveEntry(std::string_view text, EntryAt& out);

  // True, with its entry, when `text` is the one kept.
  bool ResolveEntryKept(std::string_view text, EntryAt& out);

  // Keeps the entry that `resolved` (from `text`) names, for the calls that
  // follow on the same text. A text that met a ".." is not kept: only
  // without one do its drive and path depend on the text alone.
  void Keep(std::string_view text, const ResolvedPath& resolved, const DosPath& path);

  // Keeps where a search of `drive` in `directory` found the entry `name`.
  // Two are kept: the entry handed out last, and the directory handed out
  // last, which a walk enters after its search has handed out the
  // directory's own entries.
  void KeepFound(Drive& drive, std::shared_ptr<const DosPath> directory, std::string_view name,
                 bool isDirectory, EntryPlacePtr place);
  // The place kept for the entry at `path` on `drive`; empty when none is.
  const EntryPlacePtr& PlaceOf(const Drive* drive, const DosPath& path) const;
  // A directory search begins: what the lookups of the kept places read is
  // no longer current (see EntryPlace).
  void AgeFound();
  // The run has erased, removed or made anew the entry at `path`: what a
  // search found there and below it no longer holds.
  void ForgetFound(const Drive* drive, const DosPath& path);

  // The drives it resolves to.
  DriveTable& Drives() const { return drives_; }

  // How many path texts have been taken apart so far.
  uint64_t PathsParsed() const { return pathsParsed_; }

 private:
  DriveTable& drives_;
  struct Kept {
    std::string text;
    Drive* drive = nullptr;
    DosPath path;
    // The kept place of its entry, as it stood at `placeAsOf`.
    EntryPlace* place = nullptr;
    uint64_t placeAsOf = 0;
  } kept_;
  // The path of an entry whose text is not kept.
  DosPath unkept_;
  // An entry a search handed out, with where its drive found it.
  struct Found {
    Drive* drive = nullptr;
    std::shared_ptr<const DosPath> directory;
    std::string name;
    EntryPlacePtr place;
    bool Names(const Drive* d, const DosPath& path) const;
    bool AtOrBelow(const Drive* d, const DosPath& path) const;
  };
  Found entry_;
  Found directory_;
  // Counts the changes to entry_ and directory_: a place looked up for the
  // kept text stands while the count does.
  uint64_t foundChanges_ = 1;
  uint64_t pathsParsed_ = 0;
};

// True when `path` is an existing directory of the drive (the root is one).
bool IsDirectoryOn(Drive& drive, const DosPath& path);

}  // namespace nv
