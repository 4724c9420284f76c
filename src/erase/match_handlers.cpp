// The walker's two handlers: the counting pass and the deleting pass. Both
// note each directory the walk looks into by its "." entry, so the directories
// can be removed afterwards, the last noted first.

#include "erase/match_handlers.h"

#include "console/screen_messages.h"
#include "erase/entry_eraser.h"

namespace nv {

namespace {

// The "." entry: a directory whose name starts with "." and whose second
// character, if any, is not ".".
bool IsOwnEntry(const FindRecord& entry) {
  return (entry.attr & dos_attr::kDirectory) != 0 && !entry.name.empty() && entry.name[0] == '.' &&
         (entry.name.size() == 1 || entry.name[1] != '.');
}

// A directory part that does not end with a backslash ("" or "X:") stands
// for a drive's current directory, which cannot be removed.
bool IsRemovableDirPart(const std::string& dir) { return !dir.empty() && dir.back() == '\\'; }

// Notes the scanned directory: its directory part without the backslash;
// nothing for a drive's current directory.
void NoteDirectory(Run& run, const std::string& dir) {
  if (!IsRemovableDirPart(dir)) return;
  run.Dirs.Entries.push_back(dir.substr(0, dir.size() - 1));
  run.Dirs.Identities.push_back(run.disk.Identify(run.Dirs.Entries.back()));
}

// The open log file, under the exact name it was given or under any path
// that reaches the same file, on whichever drive letter: it is known by the
// identity of the file the log opened, not by its name.
bool IsLogFile(Run& run, const std::string& path) {
  const std::string& log = run.Settings.LogFileName;
  if (log.empty()) return false;
  if (path == log) return true;
  const std::optional<EntryIdentity>& logFile = run.LogFile.identity;
  return run.LogFile.IsOpenForWriting() && logFile && run.disk.Identify(path) == logFile;
}

// True for the file that the run's record is being written to.
bool IsRecordFile(Run& run, const std::string& path) {
  if (!run.recorder) return false;
  const std::optional<EntryIdentity> record = run.recorder->FileIdentity();
  return record && run.disk.Identify(path) == record;
}

// The record of an entry the deleting pass passes over.
void RecordSkipped(Run& run, const FindRecord& entry, const std::string& path, const char* why) {
  if (!run.recorder) return;
  EntryRecord skipped;
  skipped.dosPath = path;
  skipped.sourceName = run.disk.FoundSourceName(entry);
  skipped.size = entry.size;
  skipped.outcome = EntryRecord::kSkipped;
  skipped.reason = why;
  run.recorder->RecordEntry(skipped);
}

}  // namespace

void CountMatch(Run& run, const FindRecord& entry, const std::string& dir) {
  if (IsOwnEntry(entry)) {
    NoteDirectory(run, dir);
  } else if (!entry.name.starts_with('.') && (entry.attr & dos_attr::kDirectory) == 0 &&
             !entry.mountPoint) {
    run.Pending.PendingFiles += 1;
    run.Pending.PendingBytes += entry.size;
  }
  ShowStatus(run, kSearchingStatus, false);
}

void DeleteMatch(Run& run, const FindRecord& entry, const std::string& dir) {
  if (IsOwnEntry(entry) && !run.Settings.Confirm) {
    NoteDirectory(run, dir);
  } else if ((entry.attr & (dos_attr::kDirectory | dos_attr::kVolumeLabel)) == 0) {
    std::string path = dir + entry.name;
    if (entry.mountPoint) {
      // A file mounted over this name (a bind mount) belongs to another
      // tree: neither cleaned nor deleted.
      ShowMessage(run, "Mount point, not deleted:");
      ShowMessage(run, path);
      run.Ended.AddNotSearched(path, "Mount point, not deleted");
    } else if (IsLogFile(run, path)) {
      RecordSkipped(run, entry, path, "the run's own open log file");
    } else if (IsRecordFile(run, path)) {
      RecordSkipped(run, entry, path, "the run's own record file");
    } else {
      EraseFoundFile(run, path, entry,
                     run.recorder ? run.disk.FoundSourceName(entry) : std::string());
    }
  }
  ShowTotalsStatus(run, kSearchingStatus, true);
}

void PreviewMatch(Run& run, const FindRecord& entry, const std::string& dir) {
  if (IsOwnEntry(entry)) {
    if (IsRemovableDirPart(dir))
      run.Preview.Dirs.push_back({dir.substr(0, dir.size() - 1), entry.attr, entry.dateTime, 0});
  } else if ((entry.attr & (dos_attr::kDirectory | dos_attr::kVolumeLabel)) == 0 &&
             !entry.mountPoint) {
    run.Preview.Files.push_back({dir + entry.name, entry.attr, entry.dateTime, entry.size});
  }
}

}  // namespace nv
