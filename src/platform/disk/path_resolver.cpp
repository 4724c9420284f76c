/*
 * Turns a path text into a drive, a path and the place a search left for that entry. ResolveEntry
 * tries the kept text first and otherwise parses through Resolve, then looks the place up among
 * the two found entries. KeepFound and ForgetFound change those entries and raise foundChanges_,
 * which tells the kept text that its raw place pointer must be looked up again.
 */
#include "platform/disk/path_resolver.h"

#include <algorithm>
#include <utility>

namespace nv {

bool IsDirectoryOn(Drive& drive, const DosPath& path) {
  if (path.empty()) return true;
  DriveEntry e;
  return drive.Stat(path, e) == dos_error::kOk && (e.attr & dos_attr::kDirectory);
}

Status PathResolver::Resolve(std::string_view text, ResolvedPath& out) {
  out = ResolvedPath{};
  ++pathsParsed_;
  ParsedPath parsed;
  Status rc = ParseDosPath(text, DriveTable::kCurrentDrive, parsed);
  if (rc != 0) return rc;
  // Set before the mount check, so a caller still learns the letter when the drive is not mounted.
  out.driveIndex = parsed.drive;
  out.drive = drives_.Get(parsed.drive);
  if (!out.drive) return dos_error::kDriveInvalid;
  // A ".." never comes back out of a missing directory or a file.
  for (const DosPath& left : parsed.leftByDotDot) {
    if (!IsDirectoryOn(*out.drive, left)) return dos_error::kPathNotFound;
  }
  out.directory = std::move(parsed.directory);
  out.last = std::move(parsed.last);
  out.metDotDot = !parsed.leftByDotDot.empty();
  return dos_error::kOk;
}

bool PathResolver::ResolveEntryKept(std::string_view text, EntryAt& out) {
  if (!kept_.drive || kept_.text != text) return false;
  // Keep sets placeAsOf to 0 while foundChanges_ starts at 1, so the first hit after it does a
  // lookup. Without this test the pointer could outlive the place it refers to.
  if (kept_.placeAsOf != foundChanges_) {
    kept_.place = PlaceOf(kept_.drive, kept_.path).get();
    kept_.placeAsOf = foundChanges_;
  }
  out = EntryAt{kept_.drive, &kept_.path, kept_.place};
  return true;
}

Status PathResolver::ResolveEntry(std::string_view text, EntryAt& out) {
  if (ResolveEntryKept(text, out)) return dos_error::kOk;
  ResolvedPath r;
  Status rc = Resolve(text, r);
  if (rc != 0) return rc;
  // The caller gets a pointer to this member, so the next unkept text overwrites the path it sees.
  DosPath& path = unkept_;
  path = std::move(r.directory);
  out = EntryAt{r.drive, &path, nullptr};
  std::string last = WithoutTrailingDot(r.last);
  if (last.empty()) {
    // "X:" and "\" name the root; "X:\DIR\" names no entry.
    return path.empty() ? dos_error::kOk : dos_error::kPathNotFound;
  }
  if (last == ".") {
    out.place = PlaceOf(r.drive, path).get();
    return dos_error::kOk;
  }
  if (last == "..") {
    if (path.empty() || !IsDirectoryOn(*r.drive, path)) return dos_error::kPathNotFound;
    path.pop_back();
    out.place = PlaceOf(r.drive, path).get();
    return dos_error::kOk;
  }
  if (!IsValidDosName(last)) return dos_error::kPathNotFound;
  path.push_back(std::move(last));
  // The directory was moved out of r above, so Keep takes the whole path separately and reads just
  // the drive and metDotDot from r.
  Keep(text, r, path);
  out.place = PlaceOf(r.drive, path).get();
  return dos_error::kOk;
}

void PathResolver::Keep(std::string_view text, const ResolvedPath& resolved, const DosPath& path) {
  if (resolved.metDotDot) return;
  kept_.text.assign(text);
  kept_.drive = resolved.drive;
  kept_.path = path;
  kept_.place = nullptr;
  kept_.placeAsOf = 0;
}

bool PathResolver::Found::Names(const Drive* d, const DosPath& path) const {
  return place && d == drive && path.size() == directory->size() + 1 && path.back() == name &&
         std::equal(directory->begin(), directory->end(), path.begin());
}

// With directory {A, B} and name C, the paths {A} and {A, B, C} match but {A, B, C, D} does not;
// an empty path matches whatever was found on the drive.
bool PathResolver::Found::AtOrBelow(const Drive* d, const DosPath& path) const {
  if (!place || d != drive || directory->size() + 1 < path.size()) return false;
  for (size_t i = 0; i < path.size(); ++i) {
    const std::string& own = i < directory->size() ? (*directory)[i] : name;
    if (own != path[i]) return false;
  }
  return true;
}

void PathResolver::KeepFound(Drive& drive, std::shared_ptr<const DosPath> directory,
                             std::string_view name, bool isDirectory, EntryPlacePtr place) {
  Found found{&drive, std::move(directory), std::string(name), std::move(place)};
  if (isDirectory) directory_ = found;
  entry_ = std::move(found);
  ++foundChanges_;
}

const EntryPlacePtr& PathResolver::PlaceOf(const Drive* drive, const DosPath& path) const {
  static const EntryPlacePtr kNone;
  if (entry_.Names(drive, path)) return entry_.place;
  if (directory_.Names(drive, path)) return directory_.place;
  return kNone;
}

// The places stay where they are and only their flag changes, so foundChanges_ need not move.
void PathResolver::AgeFound() {
  if (entry_.place) entry_.place->current = false;
  if (directory_.place) directory_.place->current = false;
}

void PathResolver::ForgetFound(const Drive* drive, const DosPath& path) {
  if (entry_.AtOrBelow(drive, path)) entry_ = Found{};
  if (directory_.AtOrBelow(drive, path)) directory_ = Found{};
  // Dropping an entry may free its place, so the kept text must not reuse its pointer.
  ++foundChanges_;
}

}  // namespace nv
