#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_name.h"
#include "platform/disk/drive.h"

namespace nv {

// Paths are held up to this many characters; a longer one names nothing.
inline constexpr size_t kMaxPathLength = 255;

// A DOS path taken apart: drive, the directories on the way, the last
// component (which may hold wildcards).
struct ParsedPath {
  int drive = 0;      // 0 for A: ... 25 for Z:
  DosPath directory;  // the components before the last one, "." and ".." resolved
  std::string last;   // the last component, upper-cased; may be empty
  // The directories that a ".." left, deepest path each time. The path only
  // leads where it says when each of them exists and is a directory: a ".."
  // never comes back out of a missing directory or a file.
  std::vector<DosPath> leftByDotDot;
};

// Takes `text` apart: an optional "X:" and components separated by "\".
// A leading "\" starts at the root; otherwise the path is relative to the
// current directory, which is the root. "/" is no separator. Components are
// upper-cased (a to z only). "." and ".." in the directory part are resolved,
// ".." never above the root. Every directory component must be a valid 8.3
// name without wildcards. A path holds at most kMaxPathLength characters; a
// pattern whose last component holds a wildcard may pass that by the last
// component, so a directory whose own path fits can always be searched.
// Returns 0, or 3 for a bad or over-long path
// (nothing is ever cut), 15 for a bad drive letter.
Status ParseDosPath(std::string_view text, int currentDrive, ParsedPath& out);

// A path split into directory part (through the last "\" or ":"), name (to
// the next dot) and extension (from that dot). Nothing is cut: a part longer
// than its 8.3 field stays whole, so a search for it finds nothing rather
// than a different entry.
struct SplitParts {
  std::string directory;
  std::string name;
  std::string extension;
};
SplitParts SplitPath(std::string_view path);

}  // namespace nv
