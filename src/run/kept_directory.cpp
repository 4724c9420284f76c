#include "run/kept_directory.h"

#include "platform/disk/dos_path.h"
#include "platform/process/std_output.h"

namespace nv {

namespace {

// Why a recursive run leaves `entry` in a directory, as far as the entry
// itself shows it. The walk enters hidden and system directories only
// directly in the named directory.
std::string WhyItStays(const std::string& path, const FindRecord& entry, bool inNamedDir) {
  const bool isDirectory = (entry.attr & dos_attr::kDirectory) != 0;
  if (entry.mountPoint)
    return isDirectory ? "a mount point, not searched"
                       : "a file mounted over this name, not deleted";
  if (path.size() > kMaxPathLength)
    return isDirectory ? "a directory deeper than a DOS path reaches, not searched"
                       : "a file whose path is longer than a DOS path holds";
  if (isDirectory && !inNamedDir && (entry.attr & (dos_attr::kHidden | dos_attr::kSystem)) != 0)
    return "a hidden directory, which a search of subdirectories enters only directly in the "
           "named directory";
  return {};
}

}  // namespace

std::optional<KeepingEntry> EntryThatKeeps(
    Run& run, const std::string& dir, const std::string& namedDir,
    const std::function<bool(const std::string& path, const FindRecord& entry)>& stays) {
  const bool inNamedDir = dir + "\\" == namedDir;
  FindRecord record;
  for (Status code = run.disk.SearchFirst(dir + "\\*.*", dos_attr::kAll, record); code == 0;
       code = run.disk.SearchNext(record)) {
    if (record.name == "." || record.name == "..") continue;
    const std::string path = dir + "\\" + record.name;
    if (!stays(path, record)) continue;
    // A path too long to be read as a path is found by its directory.
    std::string host = run.disk.HostPath(path);
    if (host.empty()) {
      const std::string name = run.disk.FoundSourceName(record);
      host = run.disk.HostPath(dir, name.empty() ? record.name : name);
    }
    return KeepingEntry{path, std::move(host), WhyItStays(path, record, inNamedDir)};
  }
  return std::nullopt;
}

std::string KeptByText(Run& run, const KeepingEntry& keeper) {
  std::string text = "kept by " + TextForOutput(keeper.dosPath);
  if (!keeper.hostPath.empty()) text += " (" + keeper.hostPath + ")";
  std::string why = keeper.why;
  // A directory the walk could not read says so in the run's notes.
  for (const EndNote& note : run.Ended.Notes) {
    if (why.empty() && note.notSearched && note.dosPath == keeper.dosPath) why = note.text;
  }
  if (!why.empty()) text += ", " + why;
  return text;
}

}  // namespace nv
