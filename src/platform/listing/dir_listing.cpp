#include "platform/listing/dir_listing.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "dos/date_time.h"
#include "platform/disk/mask_selection.h"
#include "platform/disk/path_resolver.h"
#include "platform/process/escaped_text.h"

namespace nv {

namespace {

std::string AttributeLetters(uint8_t attr) {
  static constexpr struct {
    uint8_t bit;
    char letter;
  } kBits[] = {{dos_attr::kReadOnly, 'R'},  {dos_attr::kHidden, 'H'},
               {dos_attr::kSystem, 'S'},    {dos_attr::kVolumeLabel, 'V'},
               {dos_attr::kDirectory, 'D'}, {dos_attr::kArchive, 'A'}};
  std::string out;
  for (const auto& b : kBits) out += (attr & b.bit) ? b.letter : '-';
  return out;
}

std::string EntryLine(const DriveEntry& e, const std::string& source) {
  return ListingLine(DosNameForListing(e.name), 12, e.attr, e.size, e.dateTime, source);
}

// Why a drive refused: its code and, where the host said, the host's reason.
std::string Reason(Status status) {
  const int code = status.code();
  std::string why;
  switch (code) {
    case dos_error::kFileNotFound:
      why = "no such file";
      break;
    case dos_error::kPathNotFound:
      why = "path not found";
      break;
    case dos_error::kAccessDenied:
      why = "access denied";
      break;
    default:
      why = "error " + std::to_string(code);
      break;
  }
  // A missing entry says all; for any other refusal the host's reason helps.
  if (code == dos_error::kFileNotFound || code == dos_error::kPathNotFound) return why;
  if (int err = status.hostErrno(); err != 0) why += std::string(" (") + std::strerror(err) + ")";
  return why;
}

// What a --list names: the drive, the directory to read and the mask its
// entries must match; oneName when it names a single entry.
struct ListTarget {
  Drive* drive = nullptr;
  int driveIndex = 0;
  DosPath dir;
  std::string mask;
  bool oneName = false;
};

// Turns the last component into the directory to read and the mask: none,
// "." and ".." list a whole directory, a wildcard mask lists what it
// matches, and a plain name lists the directory it names or the one entry.
bool ResolveMask(ListTarget& t, const std::string& shown, std::string& error) {
  std::string& mask = t.mask;
  mask = WithoutTrailingDot(std::move(mask));
  if (mask.empty() || mask == ".") {
    mask = "*.*";
  } else if (mask == "..") {
    if (t.dir.empty() || !IsDirectoryOn(*t.drive, t.dir)) {
      error = "--list: '" + shown + "': path not found";
      return false;
    }
    t.dir.pop_back();
    mask = "*.*";
  } else if (HasWildcards(mask)) {
    if (!IsValidDosPattern(mask)) {
      error = "--list: '" + shown + "': the mask does not fit 8.3";
      return false;
    }
  } else if (!IsValidDosName(mask)) {
    error = "--list: '" + shown + "': no such file";
    return false;
  } else {
    DosPath named = t.dir;
    named.push_back(mask);
    if (IsDirectoryOn(*t.drive, named)) {
      t.dir = std::move(named);
      mask = "*.*";
    } else {
      t.oneName = true;
    }
  }
  return true;
}

// Finds the drive and directory of the path to list.
bool FindListTarget(DriveTable& drives, std::string_view listPath, const std::string& shown,
                    ListTarget& t, std::string& error) {
  PathResolver resolver(drives);
  ResolvedPath r;
  Status rc = resolver.Resolve(listPath, r);
  if (rc == dos_error::kDriveInvalid && r.driveIndex < 0) {
    error = "--list: bad drive in '" + shown + "'";
    return false;
  }
  if (rc == dos_error::kDriveInvalid) {
    error =
        std::string("--list: drive ") + static_cast<char>('A' + r.driveIndex) + ": is not mounted";
    return false;
  }
  if (rc != 0) {
    error = "--list: '" + shown + "': path not found";
    return false;
  }
  t.driveIndex = r.driveIndex;
  t.drive = r.drive;
  t.dir = std::move(r.directory);
  t.mask = std::move(r.last);
  return ResolveMask(t, shown, error);
}

// Reads the directory and writes its heading, the matching entries and
// their count.
bool WriteListing(const ListTarget& t, const std::string& shown, std::string& out,
                  std::string& error) {
  std::unique_ptr<DirSnapshot> snap;
  Status rc = t.drive->OpenSnapshot(t.dir, snap);
  if (rc != 0) {
    if (rc == dos_error::kFileNotFound) rc = dos_error::kPathNotFound;
    error = "--list: '" + shown + "': " + Reason(rc);
    return false;
  }
  std::string where(1, static_cast<char>('A' + t.driveIndex));
  where += ":\\";
  for (const std::string& part : t.dir) where += DosNameForListing(part) + "\\";
  out = "Directory of " + where + DosNameForListing(t.mask) + "\n";
  // The selection a search with the mask makes, no more and no less.
  const MaskSelection selection(t.mask);
  size_t shownCount = 0;
  for (size_t i = 0; i < snap->Count(); ++i) {
    if (!selection.Selects(*snap, i)) continue;
    DriveEntry e;
    if (!snap->Fetch(i, e)) continue;
    out += EntryLine(e, snap->SourceName(i));
    ++shownCount;
  }
  if (t.oneName && shownCount == 0) {
    error = "--list: '" + shown + "': no such file";
    return false;
  }
  out += std::to_string(shownCount) + (shownCount == 1 ? " entry\n" : " entries\n");
  return true;
}

}  // namespace

size_t ShownColumns(std::string_view text) {
  size_t columns = 0;
  for (char c : text) columns += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return columns;
}

std::string ListingLine(std::string_view shown, size_t width, uint8_t attr, int64_t entrySize,
                        uint32_t dateTime, const std::string& source) {
  char size[24];
  if (attr & dos_attr::kDirectory) {
    std::snprintf(size, sizeof size, "%s", "<DIR>");
  } else {
    std::snprintf(size, sizeof size, "%lld", static_cast<long long>(entrySize));
  }
  const DosDateTime t = DosDateTime::Unpack(dateTime);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string line(shown);
  if (const size_t columns = ShownColumns(line); columns < width) line.append(width - columns, ' ');
  char tail[96];
  std::snprintf(tail, sizeof tail, "  %s  %12s  %s", AttributeLetters(attr).c_str(), size, stamp);
  line += tail;
  if (!source.empty()) line += "  " + NameForListing(source);
  return line + "\n";
}

bool ListDirectory(DriveTable& drives, std::string_view listPath, std::string& out,
                   std::string& error) {
  const std::string shown = DosPathForListing(listPath);
  ListTarget target;
  return FindListTarget(drives, listPath, shown, target, error) &&
         WriteListing(target, shown, out, error);
}

}  // namespace nv
