// The directory scan and the recursive tree walk. Each level of the walk
// keeps one FindRecord (its own directory search) on the call stack, so a
// scan suspended while its handler walks deeper resumes where it stopped.

#include "walk/walker.h"

#include "console/screen_layout.h"
#include "platform/disk/dos_path.h"
#include "platform/process/program_exit.h"

namespace nv {

namespace {

// Subdirectory passes below the top directory: directories and archive
// entries only, so hidden and system directories there are not entered.
constexpr uint8_t kInnerSubdirMask = dos_attr::kDirectory | dos_attr::kArchive;

// The longest entry name the walk can meet: an 8.3 name.
constexpr size_t kLongestEntryName = 12;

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

// The stop question of a recursive walk; returns when the user answers N.
void AskStop(Run& run) {
  TextConsole& con = run.console;
  con.ConsoleGoTo(1, con.ConsoleRow());
  con.ConsoleClearToLineEnd();
  con.ConsoleWrite("Stop searching [Y,N] : ");
  char answer = ReadYesNoKey(run);
  con.ConsoleWriteChar(answer);
  if (answer == 'Y') {
    con.ConsoleWrite("    Program has been interrupted by user!");
    EndProgram(0);
  }
  con.ConsoleGoTo(1, con.ConsoleRow());
  con.ConsoleClearToLineEnd();
}

// The scan of ScanDirectory. A subdirectory pass looks only for directories
// to enter, so it asks for the other entries by name only.
void Scan(Run& run, const std::string& path, uint8_t attr, EntryHandler handler, int& error,
          bool subdirectoryPass) {
  SplitParts parts = SplitPath(path);
  const std::string dir = parts.directory;
  FindRecord record;
  int code = run.disk.SearchFirst(dir + parts.name + parts.extension, attr, record, subdirectoryPass);
  if (code != 0) {
    error = code;
    return;
  }
  while (code == 0) {
    handler(run, record, dir);
    code = run.disk.SearchNext(record);
  }
  error = code == dos_error::kNoMoreFiles ? 0 : code;
}

}  // namespace

void ScanDirectory(Run& run, const std::string& path, uint8_t attr, EntryHandler handler,
                   int& error) {
  Scan(run, path, attr, handler, error, false);
}

bool IsSubdirectory(const FindRecord& entry) {
  return (entry.attr & dos_attr::kDirectory) != 0 && entry.name != "." && entry.name != "..";
}

void WalkTree(Run& run, const std::string& dir, const std::string& mask, uint8_t attr,
              EntryHandler handler, int& error) {
  WalkerState& walker = run.Walker;
  walker.WalkMask = mask;
  walker.WalkHandler = handler;
  walker.WalkAttr = attr;
  walker.WalkError = 0;

  int matchError = 0;
  ScanDirectory(run, dir + mask, attr, handler, matchError);
  NoteWalkError(run, matchError);

  int subdirError = 0;
  Scan(run, dir + "*.*", attr | dos_attr::kDirectory, DescendInto, subdirError, true);
  NoteWalkError(run, subdirError);

  error = walker.WalkError;
}

void DescendInto(Run& run, const FindRecord& entry, const std::string& dir) {
  if (run.console.ConsoleKeyWaiting()) AskStop(run);
  if (!IsSubdirectory(entry)) return;

  const std::string sub = dir + entry.name;
  // Another file system, or a bind mount of a directory, is not the tree the
  // user named: it is named and left alone.
  if (entry.mountPoint) {
    ShowMessage(run, "Mount point, not searched:");
    ShowMessage(run, sub);
    return;
  }
  // Every path built inside the directory (its entries' full paths) must fit
  // the path capacity; a deeper directory is named and left alone.
  if (sub.size() + 1 + kLongestEntryName > kMaxPathLength) {
    ShowMessage(run, "Path too long, not searched:");
    ShowMessage(run, sub);
    return;
  }

  ShowWalkDirectory(run, dir);

  WalkerState& walker = run.Walker;
  int code = 0;
  ScanDirectory(run, sub + "\\" + walker.WalkMask, walker.WalkAttr, walker.WalkHandler, code);
  NoteWalkError(run, code);
  Scan(run, sub + "\\*.*", kInnerSubdirMask, DescendInto, code, true);
  NoteWalkError(run, code);
}

}  // namespace nv
