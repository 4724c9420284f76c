// The directory scan and the recursive tree walk. Each level of the walk
// keeps one FindRecord (its own directory search) on the call stack, so a
// scan suspended while its handler walks deeper resumes where it stopped.

#include "walk/walker.h"

#include "console/screen_messages.h"
#include "dos/dos_name.h"
#include "platform/disk/dos_path.h"
#include "platform/process/program_exit.h"

namespace nv {

namespace {

// Subdirectory passes below the top directory: directories and archive
// entries only, so hidden and system directories there are not entered.
constexpr uint8_t kInnerSubdirMask = dos_attr::kDirectory | dos_attr::kArchive;

// Row 24 holds the directory that the walk is entering from. Longer texts are
// shown by their end, so the row never wraps into the status line.
constexpr int kWalkRow = screen::kWalkRow;
constexpr size_t kWalkRowWidth = screen::kWalkRowWidth;

// Keeps the first error other than "no more files" that a walk meets.
void NoteWalkError(Run& run, int code) {
  if (code != 0 && code != dos_error::kNoMoreFiles && run.Walker.WalkError == 0) {
    run.Walker.WalkError = code;
  }
}

void ShowWalkDirectory(Run& run, const std::string& dir) {
  if (dir == run.Walker.LastShownDir) return;
  TextConsole& con = run.console;
  con.ConsoleGoTo(1, kWalkRow);
  con.ConsoleClearToLineEnd();
  if (dir.size() <= kWalkRowWidth) {
    con.ConsoleWrite(dir);
  } else {
    con.ConsoleWrite("...");
    con.ConsoleWrite(std::string_view(dir).substr(dir.size() - (kWalkRowWidth - 3)));
  }
  run.Walker.LastShownDir = dir;
}

// The stop question of a recursive walk in `dir`; returns when the user
// answers N.
void AskStop(Run& run, const std::string& dir) {
  TextConsole& con = run.console;
  con.ConsoleGoTo(1, con.ConsoleRow());
  con.ConsoleClearToLineEnd();
  con.ConsoleWrite("Stop searching [Y,N] : ");
  char answer = ReadYesNoAnswer(run, "Stop searching", dir);
  con.ConsoleWriteChar(answer);
  if (answer == 'Y') {
    con.ConsoleWrite("    Program has been interrupted by user!");
    EndProgram(0);
  }
  con.ConsoleGoTo(1, con.ConsoleRow());
  con.ConsoleClearToLineEnd();
}

// The host path of `entry`, just found in `dir`, whose own DOS path is too
// long to be looked up by: its directory's host path and its name there.
std::string HostPathOfFound(Run& run, const std::string& dir, const FindRecord& entry) {
  const std::string name = run.disk.FoundSourceName(entry);
  const bool rootOrDrive = dir.size() <= 1 || dir.back() != '\\' || dir[dir.size() - 2] == ':';
  return run.disk.HostPath(rootOrDrive ? dir : dir.substr(0, dir.size() - 1),
                           name.empty() ? entry.name : name);
}

// Names an entry whose full path does not fit the path texts and which is
// therefore left alone, on the screen and at the end of the run. A path
// longer than a message is shown by its end, where the entry's own name
// stands.
void ShowTooLong(Run& run, const char* what, const std::string& dir, const FindRecord& entry) {
  const std::string path = dir + entry.name;
  ShowMessage(run, std::string(what) + ":");
  if (path.size() <= kMaxPathLength) {
    ShowMessage(run, path);
  } else {
    ShowMessage(run, "..." + path.substr(path.size() - (kMaxPathLength - 3)));
  }
  run.Ended.AddNotSearched(path,
                           std::string(what) + " (a DOS path holds at most " +
                               std::to_string(kMaxPathLength) + " characters; this one has " +
                               std::to_string(path.size()) + ")",
                           HostPathOfFound(run, dir, entry));
}

// The scan itself; with `checkLength`, an entry whose full path would be
// longer than a path text holds is named and not handed to the handler. A
// subdirectory pass looks only for directories to enter, so it asks for the
// other entries by name only.
void Scan(Run& run, const std::string& path, uint8_t attr, const EntryHandler& handler,
          bool checkLength, bool subdirectoryPass, int& error) {
  SplitParts parts = SplitPath(path);
  const std::string dir = parts.directory;
  FindRecord record;
  Status code =
      run.disk.SearchFirst(dir + parts.name + parts.extension, attr, record, subdirectoryPass);
  if (code != 0) {
    error = code.code();
    return;
  }
  while (code == 0) {
    if (checkLength && dir.size() + record.name.size() > kMaxPathLength &&
        !IsDotName(record.name)) {
      // A directory is named by the subdirectory pass, which would enter it.
      if ((record.attr & dos_attr::kDirectory) == 0)
        ShowTooLong(run, "Path too long, skipped", dir, record);
    } else {
      handler(run, record, dir);
    }
    code = run.disk.SearchNext(record);
  }
  error = code == dos_error::kNoMoreFiles ? 0 : code.code();
}

}  // namespace

bool ReportUnreadable(Run& run, const std::string& dir, int code) {
  if (code == 0 || code == dos_error::kNoMoreFiles || code == dos_error::kFileNotFound ||
      code == dos_error::kPathNotFound || code == dos_error::kDriveInvalid) {
    return false;
  }
  std::string shown = dir;
  if (shown.size() > 1 && shown.back() == '\\' && shown[shown.size() - 2] != ':') shown.pop_back();
  if (shown.empty()) shown.assign(1, '\\');
  ShowMessage(run, "Directory cannot be read, not searched:");
  ShowMessage(run, shown);
  run.Ended.AddNotSearched(shown, "Directory cannot be read, not searched");
  return true;
}

void ScanDirectory(Run& run, const std::string& path, uint8_t attr, const EntryHandler& handler,
                   int& error) {
  Scan(run, path, attr, handler, true, false, error);
}

bool IsSubdirectory(const FindRecord& entry) {
  return (entry.attr & dos_attr::kDirectory) != 0 && !IsDotName(entry.name);
}

void WalkTree(Run& run, const std::string& dir, const std::string& mask, uint8_t attr,
              const EntryHandler& handler, int& error) {
  WalkerState& walker = run.Walker;
  walker.WalkMask = mask;
  walker.WalkHandler = handler;
  walker.WalkAttr = attr;
  walker.WalkError = 0;

  int matchError = 0;
  ScanDirectory(run, dir + mask, attr, handler, matchError);
  NoteWalkError(run, matchError);
  if (ReportUnreadable(run, dir, matchError)) {
    error = walker.WalkError;
    return;
  }

  // The subdirectory passes check their own lengths in DescendInto, so that
  // a long file name is reported once, by the match pass.
  int subdirError = 0;
  Scan(run, dir + "*.*", attr | dos_attr::kDirectory, DescendInto, false, true, subdirError);
  NoteWalkError(run, subdirError);

  error = walker.WalkError;
}

void DescendInto(Run& run, const FindRecord& entry, const std::string& dir) {
  if (run.console.ConsoleKeyWaiting()) AskStop(run, dir);
  if (!IsSubdirectory(entry)) return;

  const std::string sub = dir + entry.name;
  // Another file system, or a bind mount of a directory, is not the tree the
  // user named: it is named and left alone.
  if (entry.mountPoint) {
    ShowMessage(run, "Mount point, not searched:");
    ShowMessage(run, sub);
    run.Ended.AddNotSearched(sub, "Mount point, not searched");
    return;
  }
  // A directory whose own path fits is entered; which of its entries fit is
  // decided entry by entry in its scans.
  if (sub.size() > kMaxPathLength) {
    ShowTooLong(run, "Path too long, not searched", dir, entry);
    return;
  }

  ShowWalkDirectory(run, dir);

  WalkerState& walker = run.Walker;
  int code = 0;
  ScanDirectory(run, sub + "\\" + walker.WalkMask, walker.WalkAttr, walker.WalkHandler, code);
  NoteWalkError(run, code);
  if (ReportUnreadable(run, sub, code)) return;
  Scan(run, sub + "\\*.*", kInnerSubdirMask, DescendInto, false, true, code);
  NoteWalkError(run, code);
}

}  // namespace nv
