#include "platform/disk/dos_path.h"

#include <algorithm>

#include "dos/ascii_case.h"
#include "dos/dos_name.h"

namespace nv {

namespace {

// A path fits when it has at most kMaxPathLength characters. A search
// pattern may go past that by its last component when that holds a
// wildcard: the directory it searches fits, and every entry found there is a
// path of its own, held or refused by its own length.
bool FitsPathLength(std::string_view text) {
  if (text.size() <= kMaxPathLength) return true;
  size_t sep = text.find_last_of('\\');
  if (sep == std::string_view::npos || sep > kMaxPathLength) return false;
  std::string_view last = text.substr(sep + 1);
  return last.size() <= 12 && HasWildcards(last);
}

}  // namespace

Status ParseDosPath(std::string_view text, int currentDrive, ParsedPath& out) {
  out = ParsedPath{};
  if (!FitsPathLength(text)) return dos_error::kPathNotFound;
  out.drive = currentDrive;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = UpperAscii(text[0]);
    if (letter < 'A' || letter > 'Z') return dos_error::kDriveInvalid;
    out.drive = letter - 'A';
    text.remove_prefix(2);
  }
  if (text.find(':') != std::string_view::npos) return dos_error::kPathNotFound;
  if (!text.empty() && text.front() == '\\') text.remove_prefix(1);

  // Every component but the last is a directory on the way: room for all
  // of them at once, since a path names one at every level.
  out.directory.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\\')));
  size_t start = 0;
  for (;;) {
    size_t sep = text.find('\\', start);
    if (sep == std::string_view::npos) break;
    const std::string_view raw = text.substr(start, sep - start);
    start = sep + 1;
    if (raw == ".") continue;
    if (raw == "..") {
      if (out.directory.empty()) return dos_error::kPathNotFound;
      out.leftByDotDot.push_back(out.directory);
      out.directory.pop_back();
      continue;
    }
    // Taken apart in its place at the end of the directories.
    std::string& part = out.directory.emplace_back(raw);
    UpperAsciiInPlace(part);
    // "NAME." stands for "NAME" here as in the last component.
    if (!part.empty() && part.back() == '.') part = WithoutTrailingDot(std::move(part));
    if (!IsValidDosName(part)) return dos_error::kPathNotFound;
  }
  out.last = std::string(text.substr(start));
  UpperAsciiInPlace(out.last);
  return dos_error::kOk;
}

SplitParts SplitPath(std::string_view path) {
  SplitParts parts;
  size_t cut = path.find_last_of("\\:");
  size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  parts.directory = std::string(path.substr(0, nameStart));
  std::string_view rest = path.substr(nameStart);
  size_t dot = rest.find('.');
  parts.name = std::string(rest.substr(0, dot));
  if (dot != std::string_view::npos) parts.extension = std::string(rest.substr(dot));
  return parts;
}

}  // namespace nv
