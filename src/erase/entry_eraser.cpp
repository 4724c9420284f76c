// Disposes of one directory entry: shows it, counts it, asks before a
// read-only file, overwrites and cuts a file when cleaning, then deletes the
// file or removes the directory. In fake mode every visible step happens and
// the disk is left as it was. Each entry goes through all of its steps
// before the next entry's line is shown: a stop or a failure leaves at most
// this one file changed under its name.

#include "erase/entry_eraser.h"

#include <algorithm>
#include <optional>
#include <string>

#include "console/screen_messages.h"
#include "erase/fill_writer.h"
#include "erase/overwrite.h"
#include "erase/progress_field.h"
#include "platform/process/program_exit.h"
#include "textutil/line_text.h"
#include "textutil/number_format.h"
#include "textutil/text_helpers.h"

namespace nv {

namespace {

// The entry line: ">", the path in columns 2 to 64, the size in columns 65
// to 75 (its last column shared with the progress text).
constexpr int kPathWidth = screen::kEntryPathWidth;
constexpr int kSizeWidth = screen::kEntrySizeWidth;

constexpr const char* kOtherLinksMessage =
    "File has other links.  Not cleaned, only this name deleted!";
constexpr const char* kOutOfReachMessage =
    "File data cannot be overwritten in place.  Not cleaned, only deleted!";
constexpr const char* kJournaledMessage =
    "File data goes through the journal.  Not cleaned, only deleted!";
constexpr const char* kCannotTellMessage =
    "File system does not show where data lies.  Not cleaned, only deleted!";
// The record's reason for an entry that cleaning found without data.
constexpr const char* kNoDataReason = "no data";
constexpr const char* kChangedWhileCleanedMessage =
    "File changed while it was cleaned.  Left as it is!";
constexpr const char* kChangedMessage = "File changed meanwhile.  Left as it is!";
constexpr const char* kDirectoryChangedMessage = "Directory changed meanwhile.  Left as it is!";

// How far the file in progress came, for the note a stop or a failure
// leaves of it.
enum class Stage { kUntouched, kOverwriting, kCut };

// What the steps of one call share.
struct Entry {
  Run& run;
  const std::string& path;
  bool isDirectory;
  // What the caller's search read of the entry just before, when it has it:
  // its size and attributes are taken from there instead of asked again.
  const FindRecord* found = nullptr;
  int64_t size = 0;
  int row = 0;  // the entry line's row of the message area
  // Its name no longer leads to the file the search found (or that file
  // gained a name, or a directory on its way moved): left alone.
  bool changed = false;
  // In a fake run, the hard-linked file whose name this is.
  std::optional<EntryIdentity> linkedFile{};
  // Cleaning found no data in it (a link, FIFO, socket or device, an empty
  // file): deleted as an entry, its name scrubbed where the drive can.
  bool noData = false;
  // For a noted directory: the directory its name led to when it was noted.
  std::optional<EntryIdentity> noted{};
  EntryRecord record{};  // what the run's record keeps of it
  // How far the file being cleaned came.
  Stage stage = Stage::kUntouched;
};

// A fake run's record of an entry: nothing changed, and what the real run
// would say of it, as far as that is known before anything is written.
void RecordFake(EntryRecord& record) {
  const std::string said = record.reason;
  record.outcome = EntryRecord::kFake;
  record.reason = "fake mode: nothing on the disk changed";
  if (!said.empty()) record.reason += "; " + said;
}

LineText EntryLine(const std::string& path, bool isDirectory, int64_t size) {
  LineText line(">");
  line.AppendField(path, kPathWidth);
  if (isDirectory) {
    line.AppendField("<DIR>", kSizeWidth);
  } else {
    LineText count;
    count.AppendCount(size);
    line.AppendField(count, kSizeWidth);
  }
  return line;
}

// The size that a directory search reports for the entry; 0 when it finds
// nothing.
int64_t EntrySize(DiskServices& disk, const std::string& path) {
  FindRecord record;
  if (disk.SearchFirst(path, dos_attr::kAll, record) != 0) return 0;
  return record.size;
}

// An entry that changed under the run is left as it is: said on the screen
// and in the log, and noted for the end of the run.
void LeaveChanged(Run& run, const std::string& path, bool isDirectory, EntryRecord& record) {
  // A file whose directory is no longer where its names lead is left with
  // the directory.
  const bool directoryLeft = !isDirectory && run.disk.DirectoryLeft(path);
  const bool cleaning = run.Settings.Clean && !isDirectory && !directoryLeft;
  const char* message = isDirectory || directoryLeft ? kDirectoryChangedMessage
                        : cleaning                   ? kChangedWhileCleanedMessage
                                                     : kChangedMessage;
  ShowMessage(run, message);
  run.Ended.Add(path,
                directoryLeft ? "its directory changed meanwhile, left as it is"
                : cleaning    ? "changed while it was cleaned, left as it is"
                              : "changed meanwhile, left as it is",
                true);
  record.outcome = EntryRecord::kLeft;
  record.reason = message;
}

void ShowEntryLine(Entry& e) {
  ShowMessage(e.run, EntryLine(e.path, e.isDirectory, e.size));
  e.row = e.run.Messages.CurrentMessageRow;
}

// Clears the read-only bit of a file that has it, after asking unless the
// override is on. False when the user declines: the line then shows "  0%"
// and the file is left alone.
bool ClearReadOnly(Entry& e) {
  const RunSettings& settings = e.run.Settings;
  DiskServices& disk = e.run.disk;
  uint8_t attributes = e.found ? e.found->attr : disk.GetAttributes(e.path);
  if (!(attributes & dos_attr::kReadOnly)) return true;
  if (!settings.DeleteReadOnly) {
    // The question takes the next message row; the entry keeps its own.
    char answer = AskYesNo(e.run, "File is marked as READ ONLY.  DELETE anyway?", e.path);
    e.run.Messages.CurrentMessageRow = e.row;
    if (answer != 'Y') {
      e.record.outcome = EntryRecord::kDeclined;
      e.record.reason = "read-only file, the user answered N";
      ProgressField(e.run.console, e.row).Write("  0%");
      return false;
    }
  }
  attributes = static_cast<uint8_t>(attributes & ~dos_attr::kReadOnly);
  if (!settings.Fake && disk.SetAttributes(e.path, attributes) == dos_error::kEntryChanged) {
    e.changed = true;
    return false;
  }
  return true;
}

// A selected file left uncleaned is named again when the run ends. A fake
// run changes nothing, so it leaves nothing uncleaned: its screen shows
// what the real run would do.
void NoteNotCleaned(Entry& e, const char* why) {
  if (!e.run.Settings.Fake) e.run.Ended.Add(e.path, why, true);
}

// True when the open file has names besides this one. A fake run does not
// count the names it has taken as deleted: the real run has deleted them by
// the time it reaches this name.
bool HasOtherNames(Entry& e, BlockFile& file) {
  DiskServices& disk = e.run.disk;
  if (!e.run.Settings.Fake) return disk.HasOtherLinks(file);
  const int64_t links = disk.LinkCount(file);
  if (links <= 1) return false;
  e.linkedFile = disk.Identify(e.path);
  const int64_t gone = e.linkedFile ? e.run.FakeErased.Gone(*e.linkedFile) : 0;
  return links - gone > 1;
}

// False, with a message that says why, when overwriting the open file would
// not clean it: it would destroy the data under other names that nobody
// selected, or it would not reach the blocks that hold the data.
bool MayOverwrite(Entry& e, BlockFile& file) {
  DiskServices& disk = e.run.disk;
  if (HasOtherNames(e, file)) {
    ShowMessage(e.run, kOtherLinksMessage);
    NotCleaned(e.record, kOtherLinksMessage);
    NoteNotCleaned(e, kOtherLinksMessage);
    // The last of its names may still be cleaned in this run.
    if (!e.run.Settings.Fake) {
      if (std::optional<EntryIdentity> linked = disk.Identify(e.path))
        e.run.Ended.LinkLastTo(*linked);
    }
    return false;
  }
  if (const ReachLimit limit = disk.DataReach(file); limit != ReachLimit::kInReach) {
    const char* message = limit == ReachLimit::kJournaled    ? kJournaledMessage
                          : limit == ReachLimit::kCannotTell ? kCannotTellMessage
                                                             : kOutOfReachMessage;
    ShowMessage(e.run, message);
    NotCleaned(e.record, message);
    NoteNotCleaned(e, message);
    return false;
  }
  return true;
}

// Cuts the overwritten file to length 0, unless it gained a name meanwhile:
// false then.
bool CutFile(Run& run, BlockFile& file) {
  run.disk.SeekBlock(file, 0);
  return run.Settings.Fake || run.disk.TruncateAtPosition(file);
}

// A blank over the entry's ">" mark.
void Unmark(TextConsole& con, int row) {
  con.ConsoleGoTo(1, row);
  con.ConsoleWrite(" ");
}

// With a record of the run: what is about to be done to the entry, sent to
// the device (a file to be cleaned says so before its overwrite, so the
// device takes the line meanwhile). A fake run changes nothing.
void RecordAbout(Entry& e, const char* action) {
  if (e.run.recorder && !e.run.Settings.Fake) e.run.recorder->RecordAbout(e.record, action);
}

// The about line is on the device before the change.
void AboutOnDevice(Entry& e) {
  if (e.run.recorder && !e.run.Settings.Fake) e.run.recorder->AboutOnDevice();
}

// Deletes the file or removes the directory. A file that was overwritten
// and cut, or that a clean found without data, leaves no name either, nor
// does a directory that a cleaning run removes. A fake run counts the name
// of a hard-linked file as gone. False when the entry changed meanwhile and
// was left.
bool DisposeOf(Run& run, const std::string& path, bool isDirectory, bool wiped,
               const std::optional<EntryIdentity>& linkedFile) {
  const RunSettings& settings = run.Settings;
  if (isDirectory) {
    ShowStatus(run, "Removing    ", false);
    return settings.Fake ||
           run.disk.RemoveDirectory(path, settings.Clean ? EraseName::kClean : EraseName::kKeep);
  }
  ShowStatus(run, "Deleting    ", false);
  if (settings.Fake) {
    if (linkedFile) run.FakeErased.Add(*linkedFile);
    return true;
  }
  return run.disk.EraseFile(path, wiped ? EraseName::kClean : EraseName::kKeep);
}

// The note of the file in progress that a stop or a failure leaves under
// its name: overwritten in part or whole, or cut.
void NoteStoppedIn(const Entry& e, const OverwrittenFile& f) {
  if (e.run.Settings.Fake) return;
  if (e.stage == Stage::kCut) {
    e.run.Ended.Add(e.path,
                    "Cleaning stopped after the cut of " + CountText(std::max(f.Size, f.End)) +
                        " overwritten bytes.  File left empty under its name!",
                    true);
    return;
  }
  if (f.Offset == 0) return;
  const int64_t of = std::max(f.Size, std::max(f.Offset, f.End));
  e.run.Ended.Add(e.path,
                  "Cleaning stopped after " + CountText(f.Offset) + " of " + CountText(of) +
                      (f.Offset < of ? " bytes.  File left partly overwritten under its name!"
                                     : " bytes.  File left overwritten under its name!"),
                  true);
}

// The overwrite of an open file that may be overwritten, through its cut,
// its close, "100%", its deletion and the unmarking of its line: the
// overwrite is written out to the device (FlushPolicy) before the cut.
void CleanSteps(Entry& e, OverwrittenFile& f) {
  Run& run = e.run;
  ProgressField field(run.console, e.row);
  RecordAbout(e, "clean");
  e.stage = Stage::kOverwriting;
  OverwritePass(run, f, field);
  FillSlack(run, f);
  if (!run.Settings.Fake) run.Flush.BeforeCut(run.disk, f.File);
  const bool whole = SettleOnMedium(run, f, field);
  AboutOnDevice(e);
  // Its name must still lead to it, below the drive's root, right before
  // it is cut.
  const bool cut =
      (run.Settings.Fake || run.disk.StillReachedAs(f.File, f.Path)) && CutFile(run, f.File);
  if (cut && !run.Settings.Fake) e.stage = Stage::kCut;
  run.disk.CloseBlockFile(f.File);
  if (!cut) return LeaveChanged(run, f.Path, false, e.record);
  if (whole) e.record.outcome = EntryRecord::kCleaned;
  if (run.Settings.Fake) RecordFake(e.record);
  if (whole) field.Write("100%");
  // A file whose other names were deleted uncleaned is cleaned by this one.
  if (whole && !run.Settings.Fake && run.Ended.AnyLinkedFile()) {
    if (std::optional<EntryIdentity> file = run.disk.Identify(f.Path)) run.Ended.Cleaned(*file);
  }
  if (!DisposeOf(run, f.Path, false, true, e.linkedFile))
    return LeaveChanged(run, f.Path, false, e.record);
  e.stage = Stage::kUntouched;
  Unmark(run.console, e.row);
}

// CleanSteps; a stop or a failure on the way leaves the file under its name
// as far as it came, which the end notes say.
void CleanOpenFile(Entry& e, OverwrittenFile& f) {
  try {
    CleanSteps(e, f);
  } catch (const ProgramExit&) {
    if (e.stage != Stage::kUntouched) NoteStoppedIn(e, f);
    throw;
  }
}

// When cleaning, opens the file and overwrites, cuts and deletes it; a file
// that may not be overwritten is closed, for the caller to finish. A plain
// delete opens nothing, in fake mode too: on this host an open can only fail
// where the delete itself would succeed. True when the caller is to finish
// the entry; false when it is done, and when it changed (Entry::changed).
bool CleanFile(Entry& e) {
  Run& run = e.run;
  DiskServices& disk = run.disk;
  const RunSettings& settings = run.Settings;
  if (!settings.Clean) {
    run.Totals.BytesDeleted += e.size;
    return true;
  }
  OverwrittenFile f{
      .Path = e.path, .File = {}, .Size = e.size, .End = e.size, .Holes = {}, .Record = e.record};
  if (!disk.OpenBlockFile(
          f.File, e.path,
          settings.Fake ? DiskServices::OpenMode::kReadOnly : DiskServices::OpenMode::kReadWrite)) {
    e.changed = true;
    return false;
  }
  // Nothing is written to a file that is not the one found.
  if (settings.Clean && !disk.StillTheFileFound(f.File)) {
    e.changed = true;
    disk.CloseBlockFile(f.File);
    return false;
  }
  // Nothing to overwrite, nothing to read back: no "not cleaned" either.
  if (settings.Clean && e.size == 0 && disk.CurrentLength(f.File).value_or(0) == 0) {
    e.noData = true;
    NotCleaned(e.record, kNoDataReason);
    disk.CloseBlockFile(f.File);
    return true;
  }
  const bool wipe = settings.Clean && MayOverwrite(e, f.File);
  run.Totals.BytesDeleted += e.size;
  if (!wipe) {
    disk.CloseBlockFile(f.File);
    return true;
  }
  CleanOpenFile(e, f);
  return false;
}

// The steps of EraseEntry, with the entry's record filled in on the way.
void EraseSteps(Entry& e) {
  Run& run = e.run;
  // A directory's line shows no size: only its record keeps one.
  if (e.found) {
    e.size = e.found->size;
  } else if (!e.isDirectory || run.recorder) {
    e.size = EntrySize(run.disk, e.path);
  }
  e.record.size = e.size;
  ShowEntryLine(e);
  if (run.Settings.Clean && !e.isDirectory) ShowStatus(run, "Wiping      ", false);
  run.Totals.FilesDeleted += 1;

  // A directory adds no bytes; a file adds its size once it is open.
  if (e.isDirectory) {
    e.record.outcome = EntryRecord::kRemoved;
  } else {
    if (run.recorder)
      NotCleaned(e.record, run.Settings.Clean ? "" : "not asked to clean (switch L off)");
    const bool goOn = ClearReadOnly(e) && CleanFile(e);
    if (e.changed) return LeaveChanged(run, e.path, false, e.record);
    if (!goOn) return;
  }
  if (run.Settings.Fake && run.recorder) RecordFake(e.record);
  // A noted directory whose name now leads to another is not removed.
  if (e.isDirectory && e.noted && run.disk.IdentifyBeforeChange(e.path) != e.noted)
    return LeaveChanged(run, e.path, true, e.record);
  ProgressField(run.console, e.row).Write("100%");
  RecordAbout(e, e.isDirectory ? "remove" : "delete");
  AboutOnDevice(e);
  if (!DisposeOf(run, e.path, e.isDirectory, e.noData, e.linkedFile))
    return LeaveChanged(run, e.path, e.isDirectory, e.record);
  Unmark(run.console, e.row);
}

// The record of the entry the run ends in.
void RecordEnded(Run& run, EntryRecord& record, const ProgramExit& end) {
  if (!run.recorder) return;
  record.outcome = end.failure.empty() ? EntryRecord::kInterrupted : EntryRecord::kFailed;
  record.reason = end.failure;
  record.code = end.failure.empty() ? 0 : end.code;
  record.hostError = end.hostError;
  try {
    run.recorder->RecordEntry(record);
  } catch (const ProgramExit&) {
    // The record cannot be written either; the first end stands.
  }
}

void EraseOne(Entry& e, const std::string& sourceName) {
  Run& run = e.run;
  // Without a record of the run the entry's record is not written: its
  // texts are not filled in either.
  if (run.recorder) {
    e.record.dosPath = e.path;
    e.record.sourceName = sourceName;
  }
  e.record.isDirectory = e.isDirectory;
  try {
    EraseSteps(e);
  } catch (const ProgramExit& end) {
    // The run ends inside this entry: the end notes and the record say
    // where and how.
    RecordEnded(run, e.record, end);
    throw;
  }
  if (run.recorder) {
    run.recorder->RecordEntry(e.record);
    run.Flush.RecordLineWaiting();
  }
  run.Flush.AfterEntry(run.disk, run.recorder);
}

}  // namespace

void EraseEntry(Run& run, const std::string& path, bool isDirectory,
                const std::string& sourceName) {
  Entry e{run, path, isDirectory};
  EraseOne(e, sourceName);
}

void EraseFoundFile(Run& run, const std::string& path, const FindRecord& found,
                    const std::string& sourceName) {
  Entry e{run, path, false};
  e.found = &found;
  EraseOne(e, sourceName);
}

void RemoveNotedDirectory(Run& run, const std::string& path,
                          const std::optional<EntryIdentity>& noted) {
  Entry e{run, path, true};
  e.noted = noted;
  EraseOne(e, {});
}

}  // namespace nv
