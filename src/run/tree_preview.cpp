#include "run/tree_preview.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "dos/ascii_case.h"
#include "dos/dos_name.h"
#include "erase/match_handlers.h"
#include "platform/listing/dir_listing.h"
#include "platform/process/escaped_text.h"
#include "platform/disk/dos_path.h"
#include "run/kept_directory.h"
#include "walk/walker.h"

namespace nv {

namespace {

constexpr int kPreviewFailed = 2;

// Why a search found nothing to walk. A search answers 2 only for a last
// component that can name nothing: a mask beyond the 8.3 fields, or a name
// that is no DOS name (one holding a blank, say).
std::string Reason(int code, const std::string& mask) {
  switch (code) {
    case dos_error::kFileNotFound:
      return HasWildcards(mask) ? "the mask does not fit 8.3" : "no valid DOS name";
    case dos_error::kPathNotFound:
      return "path not found";
    case dos_error::kAccessDenied:
      return "access denied";
    case dos_error::kDriveInvalid:
      return "the drive is not mounted";
    default:
      return "error " + std::to_string(code);
  }
}

// The names of each hard-linked file that the preview has shown so far:
// the run deletes them before it reaches the file's last name, which it
// may then clean.
using NamesShown = std::map<EntryIdentity, int64_t>;

// How many of the file's names at `path` the preview showed before this
// one; counts this one.
int64_t LinkedNamesShown(DiskServices& disk, const std::string& path, NamesShown& shown) {
  const std::optional<EntryIdentity> file = disk.Identify(path);
  return file ? shown[*file]++ : 0;
}

// Whether cleaning the file would reach its data, as far as can be told
// before anything is written, on a line of its own below the file's:
// "  clean: reaches the data" or "  clean: not: other links".
std::string ReachLine(Run& run, const PreviewEntry& file, NamesShown& shown) {
  DiskServices& disk = run.disk;
  BlockFile open;
  std::string why;
  if (Status rc = disk.OpenBlockFileToLook(open, file.Path); rc != 0) {
    why = "the file cannot be opened to look (error " + std::to_string(rc.code()) + ")";
  } else {
    if (file.Size == 0 && disk.CurrentLength(open).value_or(0) == 0) {
      why = "no data: deleted as an entry";
    } else if (const int64_t links = disk.LinkCount(open);
               links > 1 && links - LinkedNamesShown(disk, file.Path, shown) > 1) {
      why = "not: other links";
    } else {
      switch (disk.DataReach(open)) {
        case ReachLimit::kInReach:
          why = "reaches the data";
          break;
        case ReachLimit::kCopyOnWrite:
          why = "not: copied on write";
          break;
        case ReachLimit::kShared:
          why = "not: shared extents";
          break;
        case ReachLimit::kEncoded:
          why = "not: encoded extents";
          break;
        case ReachLimit::kInline:
          why = "not: inline data";
          break;
        case ReachLimit::kJournaled:
          why = "not: data journaling";
          break;
        case ReachLimit::kCannotTell:
          why = "not: the file system cannot tell where the data lies";
          break;
        case ReachLimit::kSnapshotted:
          why = "not: written before its subvolume's last snapshot";
          break;
      }
    }
    disk.CloseBlockFile(open);
  }
  return "  clean: " + why + "\n";
}

// One entry's line: the listing's columns, then its host path (already
// made safe to show, each name as the listing shows names).
std::string PreviewLine(Run& run, const std::string& shownPath, size_t width,
                        const PreviewEntry& e) {
  std::string line = ListingLine(shownPath, width, e.Attr, e.Size, e.DateTime, {});
  line.pop_back();  // the line end
  if (const std::string host = run.disk.HostPath(e.Path); !host.empty()) line += "  " + host;
  return line + "\n";
}

// What the run takes, in its order: every file first, then the
// directories, innermost first, up to the first that still holds an entry
// the run leaves (`keeper`): that removal fails and ends the run, so it and
// the directories after it stay.
struct RemovalOrder {
  std::vector<const PreviewEntry*> taken;
  const PreviewEntry* stopsAt = nullptr;
  std::optional<KeepingEntry> keeper;
};

RemovalOrder OrderOfTheRun(Run& run, const std::string& namedDir) {
  RemovalOrder order;
  std::set<std::string> gone;
  for (const PreviewEntry& e : run.Preview.Files) {
    order.taken.push_back(&e);
    gone.insert(e.Path);
  }
  for (auto it = run.Preview.Dirs.rbegin(); it != run.Preview.Dirs.rend(); ++it) {
    order.keeper = EntryThatKeeps(
        run, it->Path, namedDir,
        [&gone](const std::string& path, const FindRecord&) { return !gone.contains(path); });
    if (order.keeper) {
      order.stopsAt = &*it;
      break;
    }
    order.taken.push_back(&*it);
    gone.insert(it->Path);
  }
  return order;
}

// The listing: the heading, a line for each entry taken, the directory where
// the run stops with the entry that keeps it, the count.
std::string ListingOf(Run& run, const std::string& shown, const RemovalOrder& order) {
  NamesShown linked;
  std::vector<const PreviewEntry*> lines = order.taken;
  if (order.stopsAt) lines.push_back(order.stopsAt);
  // The paths in one column as wide as the widest path shown.
  size_t width = 0;
  std::vector<std::string> paths;
  for (const PreviewEntry* e : lines) {
    paths.push_back(DosPathForListing(e->Path));
    width = std::max(width, ShownColumns(paths.back()));
  }
  const size_t entries = order.taken.size();
  std::string out = "Tree of " + shown + "\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == entries) out += "Not removed, the run stops here:\n";
    out += PreviewLine(run, paths[i], width, *lines[i]);
    if (!(lines[i]->Attr & dos_attr::kDirectory)) out += ReachLine(run, *lines[i], linked);
  }
  if (order.stopsAt) out += "  " + KeptByText(run, *order.keeper) + "\n";
  out += std::to_string(entries) + (entries == 1 ? " entry\n" : " entries\n");
  // With confirmation on, a run whose counting pass finds no file asks
  // nothing and goes no further.
  if (run.Preview.Files.empty() && entries > 0)
    out +=
        "No file among them: with -C+ (on at start) the run removes none of these "
        "directories, with -C- it removes them.\n";
  return out;
}

}  // namespace

int PreviewTree(Run& run, const std::string& fileSpec, std::string& out, std::string& error) {
  // The token as the argument loop would see it.
  const std::string token = UpperAsciiCopy(fileSpec);
  const std::string shown = DosPathForListing(token);
  const SplitParts parts = SplitPath(token);
  const std::string mask = parts.name + parts.extension;

  // The walk says nothing when its first search fails; the preview does.
  FindRecord first;
  const int code = run.disk.SearchFirst(token, dos_attr::kAll, first).code();
  first = FindRecord{};
  if (code != 0 && code != dos_error::kNoMoreFiles) {
    error = "--list-tree: '" + shown + "': " + Reason(code, mask);
    return kPreviewFailed;
  }

  run.Preview = PreviewList{};
  int walkError = 0;
  WalkTree(run, parts.directory, mask, dos_attr::kAll, PreviewMatch, walkError);
  const RemovalOrder order = OrderOfTheRun(run, parts.directory);
  out = ListingOf(run, shown, order);

  if (order.stopsAt) {
    error = "--list-tree: '" + shown + "': the run would stop at " +
            DosPathForListing(order.stopsAt->Path) + ": it cannot be removed, " +
            KeptByText(run, *order.keeper);
    return kPreviewFailed;
  }
  if (walkError != 0 || run.Ended.AnyNotSearched()) {
    error = "--list-tree: '" + shown + "': not every directory could be searched" +
            (walkError != 0 ? ": " + Reason(walkError, mask) : "");
    return kPreviewFailed;
  }
  return 0;
}

}  // namespace nv
