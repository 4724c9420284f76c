#include "run/tree_preview.h"

#include <algorithm>

#include "dos/ascii_case.h"
#include "dos/dos_name.h"
#include "erase/match_handlers.h"
#include "platform/listing/dir_listing.h"
#include "platform/process/escaped_text.h"
#include "platform/disk/dos_path.h"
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
    case dos_error::kPathNotFound: return "path not found";
    case dos_error::kAccessDenied: return "access denied";
    case dos_error::kDriveInvalid: return "the drive is not mounted";
    default: return "error " + std::to_string(code);
  }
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

  std::vector<const PreviewEntry*> order;
  for (const PreviewEntry& e : run.Preview.Files) order.push_back(&e);
  for (auto it = run.Preview.Dirs.rbegin(); it != run.Preview.Dirs.rend(); ++it)
    order.push_back(&*it);
  // The paths in one column as wide as the widest path shown.
  size_t width = 0;
  std::vector<std::string> paths;
  for (const PreviewEntry* e : order) {
    paths.push_back(DosPathForListing(e->Path));
    width = std::max(width, ShownColumns(paths.back()));
  }
  out = "Tree of " + shown + "\n";
  for (size_t i = 0; i < order.size(); ++i) {
    const PreviewEntry& e = *order[i];
    out += ListingLine(paths[i], width, e.Attr, e.Size, e.DateTime,
                       run.disk.NameOnMedium(e.Path));
  }
  out += std::to_string(order.size()) + (order.size() == 1 ? " entry\n" : " entries\n");
  if (walkError != 0) {
    error = "--list-tree: '" + shown + "': not every directory could be searched: " +
            Reason(walkError, mask);
    return kPreviewFailed;
  }
  return 0;
}

}  // namespace nv
