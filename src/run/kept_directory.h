#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/run_state.h"

namespace nv {

// An entry that keeps a directory from being removed: its DOS path, and why
// a recursive run leaves it there, where the entry itself tells (a hidden
// directory below the named one, a mount point, a path too deep).
struct KeepingEntry {
  std::string dosPath;
  std::string hostPath;  // empty where it leads nowhere
  std::string why;       // empty where the entry does not tell
};

// The first entry of directory `dir` (a DOS path without a final
// backslash), "." and ".." aside, for which `stays` is true; none when
// every entry goes. `namedDir` is the directory part of the file
// specification (with its final backslash): the walk enters hidden
// directories there only. One search of the directory.
std::optional<KeepingEntry> EntryThatKeeps(
    Run& run, const std::string& dir, const std::string& namedDir,
    const std::function<bool(const std::string& path, const FindRecord& entry)>& stays);

// "kept by C:\T\A\H~7TZZ30 (/srv/t/A/.h), a hidden directory ...", for the
// failure line and the preview.
std::string KeptByText(Run& run, const KeepingEntry& keeper);

}  // namespace nv
