// Disposes of one directory entry: shows it, counts it, asks before a
// read-only file, overwrites and cuts a file when cleaning, then deletes the
// file or removes the directory. In fake mode every visible step happens and
// the disk is left as it was.

#include "erase/entry_eraser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/screen_messages.h"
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

// How often the overwrite may find the file changed (longer than it knew,
// or holding data in a hole it passed over) before the file counts as one
// that keeps changing.
constexpr int kMaxGrowths = 16;

constexpr const char* kOtherLinksMessage =
    "File has other links.  Not cleaned, only this name deleted!";
constexpr const char* kOutOfReachMessage =
    "File data cannot be overwritten in place.  Not cleaned, only deleted!";
constexpr const char* kJournaledMessage =
    "File data goes through the journal.  Not cleaned, only deleted!";
constexpr const char* kCannotTellMessage =
    "File system does not show where data lies.  Not cleaned, only deleted!";
constexpr const char* kMovedMessage =
    "File data moved when overwritten.  Not cleaned, only deleted!";
constexpr const char* kKeepsGrowingMessage =
    "File is still growing.  Not fully cleaned, only deleted!";
constexpr const char* kNoReadBackMessage =
    "Overwrite did not read back.  Not cleaned, only deleted!";
// The record's reason for an entry that cleaning found without data.
constexpr const char* kNoDataReason = "no data";
constexpr const char* kChangedWhileCleanedMessage =
    "File changed while it was cleaned.  Left as it is!";
constexpr const char* kChangedMessage = "File changed meanwhile.  Left as it is!";
constexpr const char* kDirectoryChangedMessage = "Directory changed meanwhile.  Left as it is!";

// How much of the file one write takes: the device gets long spans, while
// the progress still moves block by block.
constexpr int64_t kSpan = 64 * static_cast<int64_t>(CleanBlockSize);

// The bytes that overwritten files may add up to while they wait for one
// shared sync; past them the group is brought to the medium. At most one
// row fewer than the message area holds wait: each waiting file keeps its
// entry line on the screen until it is finished (a message that would take
// the row of one finishes the group first, see SyncGroup), and the spare
// row takes the first message that finishing the group shows.
constexpr int64_t kGroupBytes = int64_t{64} << 20;

// The status text while a file goes; as long as every status text the
// eraser shows before its totals.
constexpr std::string_view kDeletingStatus = "Deleting    ";

// What the steps of one call share.
struct Entry {
  Run& run;
  const std::string& path;
  bool isDirectory;
  // What the caller's search read of the entry just before, when it has it:
  // its size and attributes are taken from there instead of asked again.
  const FindRecord* found = nullptr;
  int64_t size = 0;
  int row = 0;          // the entry line's row of the message area
  // Its name no longer leads to the file the search found (or that file
  // gained a name, or a directory on its way moved): left alone.
  bool changed = false;
  // In a fake run, the hard-linked file whose name this is.
  std::optional<EntryIdentity> linkedFile{};
  // Cleaning found no data in it (a link, FIFO, socket or device, an empty
  // file): deleted as an entry, its name scrubbed where the drive can.
  bool noData = false;
  bool waits = false;    // overwritten, it waits in the group for its sync
  // For a noted directory: the directory its name led to when it was noted.
  std::optional<EntryIdentity> noted{};
  EntryRecord record{};  // what the run's record keeps of it
};

// Marks the entry as deleted without being cleaned, for the reason given.
void NotCleaned(EntryRecord& record, const char* reason) {
  record.outcome = EntryRecord::kDeleted;
  record.reason = reason;
}

// A fake run's record of an entry: nothing changed, and what the real run
// would say of it, as far as that is known before anything is written.
void RecordFake(EntryRecord& record) {
  const std::string said = record.reason;
  record.outcome = EntryRecord::kFake;
  record.reason = "fake mode: nothing on the disk changed";
  if (!said.empty()) record.reason += "; " + said;
}

// No percentage shown yet in the progress field.
constexpr int64_t kNothingShown = -1;

// An overwrite under way on a file (its state lives in `file`, so the file
// can wait for its sync with it), with the fill bytes and what the
// progress field shows.
struct Overwrite {
  Run& run;
  OverwrittenFile& file;
  const uint8_t* fill;
  int64_t shown = kNothingShown;  // the rounded percentage in the field
};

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

// Clears the progress field of the entry's row and leaves the cursor there.
void GoToProgress(TextConsole& con, int row) {
  con.ConsoleGoTo(screen::kProgressColumn, row);
  con.ConsoleClearToLineEnd();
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
  const bool cleaning = run.Settings.Clean && !isDirectory;
  const char* message = isDirectory ? kDirectoryChangedMessage
                        : cleaning  ? kChangedWhileCleanedMessage
                                    : kChangedMessage;
  ShowMessage(run, message);
  run.Ended.Add(path, cleaning ? "changed while it was cleaned, left as it is"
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
      GoToProgress(e.run.console, e.row);
      e.run.console.ConsoleWrite("  0%");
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
      if (std::optional<EntryIdentity> linked = disk.Identify(e.path)) e.run.Ended.LinkLastTo(*linked);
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

// Takes a file found longer than the overwrite's end as the new end. After
// kMaxGrowths such finds it stops following the file and marks it as one
// that keeps changing. True when the end moved.
bool FollowGrowth(Overwrite& o) {
  OverwrittenFile& f = o.file;
  if (f.KeepsChanging) return false;
  std::optional<int64_t> length = o.run.disk.CurrentLength(f.File);
  if (!length || *length <= f.End) return false;
  if (f.Growths == kMaxGrowths) {
    f.KeepsChanging = true;
    return false;
  }
  ++f.Growths;
  f.End = *length;
  return true;
}

// The percentage of the file passed at `position`, right-aligned in 3
// characters and "%". A file that has grown shows at most 99 until it is
// found to hold still. The field is written only when the text changes: it
// is the same text for the same rounded value. The value is rounded half
// away from zero, as the console writes a real number with no decimals, and
// written as the digits of that whole number: formatting the real number
// costs more than the rest of a small file's progress.
void ShowPercentage(Overwrite& o, int64_t position) {
  const OverwrittenFile& f = o.file;
  double percentage = static_cast<double>(position) / static_cast<double>(f.End) * 100.0;
  if (f.Growths > 0) percentage = std::min(percentage, 99.0);
  const int64_t rounded = std::llround(percentage);
  if (rounded == o.shown || !f.RowShown) return;
  GoToProgress(o.run.console, f.Row);
  o.run.console.ConsoleWrite(PadText(std::to_string(rounded), 3, PadBlanksLeft) + "%");
  o.shown = rounded;
}

// After a block or a hole: the new percentage. Where the overwrite reaches
// the end it knows, the file is asked for its length first, so a file that
// grew does not show 100%.
void ShowProgress(Overwrite& o, int64_t position) {
  if (position == o.file.End) FollowGrowth(o);
  ShowPercentage(o, position);
}

// The progress of each whole block from `from` up to `to`, and of the last
// part block when `to` is where the data ends.
void ShowBlocks(Overwrite& o, int64_t from, int64_t to, bool toEnd) {
  const auto block = static_cast<int64_t>(CleanBlockSize);
  int64_t position = from;
  while (to - position >= block) {
    position += block;
    ShowProgress(o, position);
  }
  if (toEnd && position < to) ShowProgress(o, to);
}

void FinishGroup(Run& run);

[[noreturn]] void DiskError(Run& run) {
  // The files overwritten before this one go as they would have gone.
  FinishGroup(run);
  TextConsole& con = run.console;
  con.ConsoleNewLine();
  con.ConsoleWrite("Disk error");
  con.ConsoleNewLine();
  EndWithFailure(1, "Disk error");
}

// Writes one span of fill bytes at the offset, at most up to stop. A short
// write ends the run with the progress of the blocks that were written whole.
void WriteFillSpan(Overwrite& o, int64_t stop) {
  DiskServices& disk = o.run.disk;
  OverwrittenFile& f = o.file;
  disk.SeekBlock(f.File, f.Offset);
  const size_t span = static_cast<size_t>(std::min(stop - f.Offset, kSpan));
  const size_t written = o.run.Settings.Fake ? span : disk.WriteBlock(f.File, o.fill, span);
  const int64_t from = f.Offset;
  f.Offset += static_cast<int64_t>(written);
  if (!o.run.Settings.Fake) f.Record.bytesWritten += static_cast<int64_t>(written);
  ShowBlocks(o, from, f.Offset, written == span);
  if (written != span) DiskError(o.run);
}

// Writes fill bytes at `position`, one span at most and not past `stop`,
// without progress, and returns the position after them. A write that
// comes up short ends the run with "Disk error".
int64_t WriteFillAt(Overwrite& o, int64_t position, int64_t stop) {
  DiskServices& disk = o.run.disk;
  OverwrittenFile& f = o.file;
  disk.SeekBlock(f.File, position);
  const size_t span = static_cast<size_t>(std::min(stop - position, kSpan));
  const size_t written = o.run.Settings.Fake ? span : disk.WriteBlock(f.File, o.fill, span);
  if (!o.run.Settings.Fake) f.Record.bytesWritten += static_cast<int64_t>(written);
  if (written != span) DiskError(o.run);
  return position + static_cast<int64_t>(written);
}

// Overwrites the file's data from the offset to the end, region by region;
// holes are passed over without a write, and noted.
void OverwriteToEnd(Overwrite& o) {
  OverwrittenFile& f = o.file;
  while (f.Offset < f.End) {
    BlockHandle::DataRegion data = o.run.disk.NextData(f.File, f.Offset);
    if (data.end <= f.Offset) data = {f.Offset, BlockHandle::kNoMoreData};
    if (data.start > f.Offset) {
      const int64_t next = std::min(data.start, f.End);
      f.Holes.push_back({f.Offset, next});
      f.Record.holeBytes += next - f.Offset;
      f.Offset = next;
      ShowProgress(o, f.Offset);
      continue;
    }
    const int64_t stop = std::min(data.end, f.End);
    while (f.Offset < stop) WriteFillSpan(o, stop);
  }
}

// The closing block of a pass, of 0 bytes: nothing is written, and the
// percentage of the block before is cleared.
void FinishPass(Overwrite& o) {
  DiskServices& disk = o.run.disk;
  OverwrittenFile& f = o.file;
  disk.SeekBlock(f.File, f.Offset);
  if (!o.run.Settings.Fake) disk.WriteBlock(f.File, o.fill, 0);
  if (f.RowShown) GoToProgress(o.run.console, f.Row);
  o.shown = kNothingShown;
}

// One pass over every byte of data the file holds now, with progress after
// every block.
void OverwritePass(Overwrite& o) {
  OverwriteToEnd(o);
  FinishPass(o);
}

// Writes the fill over what the file holds past its length (the slack of
// an image's last cluster, and clusters its chain has beyond its size), so
// the cut frees nothing with old data in it. Before every sync.
void FillSlack(Run& run, OverwrittenFile& f) {
  if (run.Settings.Fake) return;
  if (auto slack = run.disk.FillSlack(f.File, CleanFillByte))
    f.Record.slackBytes = f.Record.slackBytes.value_or(0) + *slack;
}

// After the sync: the holes the overwrite passed over are searched again,
// since another program may have written into one behind the overwrite
// without making the file longer. Data found in one is overwritten too;
// what is still a hole stays noted for the next search. True when something
// was written, which must then be synced in its turn. Costs nothing for a
// file without holes.
bool OverwriteFilledHoles(Overwrite& o) {
  OverwrittenFile& f = o.file;
  bool wrote = false;
  std::vector<FileHole> still;
  for (const FileHole& hole : f.Holes) {
    int64_t at = hole.Start;
    while (at < hole.End) {
      BlockHandle::DataRegion data = o.run.disk.NextData(f.File, at);
      if (data.end <= at) data = {at, BlockHandle::kNoMoreData};
      if (data.start >= hole.End) {
        still.push_back({at, hole.End});
        break;
      }
      if (data.start > at) still.push_back({at, data.start});
      const int64_t stop = std::min(data.end, hole.End);
      for (at = data.start; at < stop;) at = WriteFillAt(o, at, stop);
      wrote = true;
    }
  }
  f.Holes = std::move(still);
  return wrote;
}

// Counts one more change found after a sync; marks the file as one that
// keeps changing when there were too many. True when the overwrite goes on.
bool CountChange(OverwrittenFile& f) {
  if (f.Growths == kMaxGrowths) {
    f.KeepsChanging = true;
    return false;
  }
  ++f.Growths;
  return true;
}

// The fill bytes, made at the first overwrite of the run.
const uint8_t* FillBuffer(Run& run) {
  SyncGroup& group = run.Group;
  if (!group.Fill) {
    group.Fill.emplace(static_cast<size_t>(kSpan));
    if (!group.Fill->valid()) throw std::bad_alloc();
    std::memset(group.Fill->data(), CleanFillByte, group.Fill->size());
  }
  return group.Fill->data();
}

// With --verify, after the sync: reads what the overwrite wrote back from
// the medium. A file that does not read back as fill bytes was not cleaned,
// whatever the writes reported: it says so, and the run's end notes it.
bool ReadsBack(Run& run, OverwrittenFile& f) {
  if (!run.Settings.Verify || run.Settings.Fake) return true;
  ShowStatus(run, "Verifying   ", false);
  f.Record.verified = run.disk.VerifyFill(f.File, f.End, CleanFillByte);
  if (*f.Record.verified) return true;
  ShowMessage(run, kNoReadBackMessage);
  NotCleaned(f.Record, kNoReadBackMessage);
  run.Ended.Add(f.Path, "the overwrite did not read back from the medium", true);
  return false;
}

// A file that has just been brought to the medium, before its cut: what
// another program added meanwhile (at the end, or into a hole it passed
// over) is overwritten and synced too, until the file holds still. Checks
// of what the medium holds belong here, before the cut takes the data away.
// False when the file never held still.
bool AfterOverwriteOnMedium(Run& run, OverwrittenFile& f) {
  Overwrite o{run, f, FillBuffer(run)};
  for (;;) {
    const bool holesFilled = OverwriteFilledHoles(o);
    if (FollowGrowth(o)) {
      OverwritePass(o);
    } else if (f.KeepsChanging || !holesFilled || !CountChange(f)) {
      break;
    }
    FillSlack(run, f);
    if (!run.Settings.Fake) run.disk.SyncBlock(f.File);
  }
  if (f.KeepsChanging) {
    ShowMessage(run, kKeepsGrowingMessage);
    NotCleaned(f.Record, kKeepsGrowingMessage);
    if (!run.Settings.Fake) run.Ended.Add(f.Path, kKeepsGrowingMessage, true);
    if (f.RowShown) {
      o.shown = kNothingShown;
      ShowPercentage(o, f.Offset);
    }
    return false;
  }
  // The overwrite is on the medium: where the data no longer lies where it
  // lay before, the file system wrote it elsewhere and the old blocks may
  // keep every byte, whatever reads back.
  if (!run.Settings.Fake && !run.disk.LayoutKept(f.File)) {
    ShowMessage(run, kMovedMessage);
    NotCleaned(f.Record, kMovedMessage);
    run.Ended.Add(f.Path, kMovedMessage, true);
    return false;
  }
  return ReadsBack(run, f);
}

// Cuts the overwritten file to length 0, unless it gained a name meanwhile:
// false then.
bool CutFile(Run& run, BlockFile& file) {
  run.disk.SeekBlock(file, 0);
  return run.Settings.Fake || run.disk.TruncateAtPosition(file);
}

// The done mark: "100%" in the progress field.
void ShowDone(TextConsole& con, int row) {
  GoToProgress(con, row);
  con.ConsoleWrite("100%");
}

// A blank over the entry's ">" mark.
void Unmark(TextConsole& con, int row) {
  con.ConsoleGoTo(1, row);
  con.ConsoleWrite(" ");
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
  ShowStatus(run, kDeletingStatus, false);
  if (settings.Fake) {
    if (linkedFile) run.FakeErased.Add(*linkedFile);
    return true;
  }
  return run.disk.EraseFile(path, wiped ? EraseName::kClean : EraseName::kKeep);
}

// The end of an overwritten file whose overwrite is on the medium: the
// checks after the sync, the cut, the close, "100%", the deletion and the
// unmarking, each on the screen only while the entry line is still shown.
void FinishOverwritten(Run& run, OverwrittenFile& f) {
  const bool whole = AfterOverwriteOnMedium(run, f);
  // The file waited open: its name must still lead to it, below the drive's
  // root, before it is cut.
  const bool cut = (run.Settings.Fake || run.disk.StillReachedAs(f.File, f.Path)) &&
                   CutFile(run, f.File);
  run.disk.CloseBlockFile(f.File);
  if (!cut) {
    LeaveChanged(run, f.Path, false, f.Record);
  } else {
    if (whole) f.Record.outcome = EntryRecord::kCleaned;
    if (run.Settings.Fake) RecordFake(f.Record);
    if (whole && f.RowShown) ShowDone(run.console, f.Row);
    // A file whose other names were deleted uncleaned is cleaned by this one.
    if (whole && !run.Settings.Fake && run.Ended.AnyLinkedFile()) {
      if (std::optional<EntryIdentity> file = run.disk.Identify(f.Path)) run.Ended.Cleaned(*file);
    }
    if (!DisposeOf(run, f.Path, false, true, f.LinkedFile)) {
      LeaveChanged(run, f.Path, false, f.Record);
    } else if (f.RowShown) {
      Unmark(run.console, f.Row);
    }
  }
  if (run.recorder) run.recorder->RecordEntry(f.Record);
}

// The record of an entry the run ends in, or of a waiting file that a stop
// or a failure leaves as it is (overwritten, perhaps synced, never cut).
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

// The note of a file that a stop or a failure leaves overwritten, in part
// or whole, under its name.
void NoteStoppedIn(Run& run, const OverwrittenFile& f) {
  run.Ended.Add(f.Path,
                "Cleaning stopped after " + CountText(f.Offset) + " of " +
                    CountText(std::max(f.Size, f.Offset)) +
                    " bytes.  File left partly overwritten under its name!",
                true);
}

// Every waiting file left as it is by the end that is under way: noted for
// the end of the run, and recorded.
void RecordAllLeftWaiting(Run& run, const ProgramExit& end) {
  for (OverwrittenFile& f : run.Group.Files) {
    if (!run.Settings.Fake) NoteStoppedIn(run, f);
    RecordEnded(run, f.Record, end);
  }
}

// Brings the waiting files to the medium with one sync, then finishes each
// in the order they were overwritten. The cursor and the status text's
// start are put back as they were, so the caller goes on where it was.
void FinishEachFile(Run& run) {
  SyncGroup& group = run.Group;
  TextConsole& con = run.console;
  const int column = con.ConsoleColumn();
  const int row = con.ConsoleRow();
  std::string status;
  for (int c = 1; c <= static_cast<int>(kDeletingStatus.size()); ++c)
    status += static_cast<char>(con.Screen().At(c, screen::kStatusRow).ch);

  std::vector<BlockFile*> files;
  for (OverwrittenFile& f : group.Files) files.push_back(&f.File);
  if (!run.Settings.Fake) run.disk.SyncBlocks(files);
  group.Bytes = 0;
  // Each file leaves the group before it is finished: a stop on the way
  // leaves the rest waiting, overwritten and synced but whole in length,
  // and a message on the way can still take a waiting file's row.
  while (!group.Files.empty()) {
    OverwrittenFile f = std::move(group.Files.front());
    group.Files.erase(group.Files.begin());
    try {
      FinishOverwritten(run, f);
    } catch (const ProgramExit& end) {
      RecordEnded(run, f.Record, end);
      throw;
    }
  }
  ShowStatus(run, status, false);
  con.ConsoleGoTo(column, row);
}

// Finishes the waiting files, once: see FinishEachFile.
void FinishGroup(Run& run) {
  SyncGroup& group = run.Group;
  // A failure while the group is finished ends the run there: the files
  // after it stay as they are.
  if (group.Files.empty() || group.Finishing) return;
  group.Finishing = true;
  try {
    FinishEachFile(run);
  } catch (const ProgramExit& end) {
    RecordAllLeftWaiting(run, end);
    group.Files.clear();
    group.Bytes = 0;
    group.Finishing = false;
    throw;
  } catch (...) {
    group.Files.clear();
    group.Bytes = 0;
    group.Finishing = false;
    throw;
  }
  group.Finishing = false;
}

// Lets the overwritten file wait for the sync it shares with the files
// overwritten after it; a full group is finished at once.
void Wait(Run& run, OverwrittenFile&& f) {
  SyncGroup& group = run.Group;
  group.Finish = FinishGroup;
  group.Bytes += f.End;
  group.Files.push_back(std::move(f));
  // A record of the run has each entry's line on the disk before the next
  // entry is touched: there every file is a group of its own.
  const MessageArea& area = run.Messages;
  const auto groupFiles = run.recorder ? size_t{1}
                                       : static_cast<size_t>(std::max(
                                             1, area.LastMessageRow - area.FirstMessageRow));
  group.MostFiles = groupFiles;
  // A file on a medium that syncs each file on its own (an image) gains
  // nothing by waiting.
  const bool ownMedium = group.Files.back().File.handle &&
                         group.Files.back().File.handle->MediumKey() == BlockHandle::kOwnMedium;
  if (ownMedium || group.Files.size() >= groupFiles || group.Bytes >= kGroupBytes)
    FinishGroup(run);
}

// Opens the file and, when cleaning, overwrites it. An overwritten file
// waits for its sync in the group (in fake mode too, so that the screen
// shows the same steps); every other file is closed, for the caller to
// finish at once. True when the caller is to finish the entry; false when
// the file waits, and when it changed (Entry::changed).
bool CleanFile(Entry& e) {
  Run& run = e.run;
  DiskServices& disk = run.disk;
  const RunSettings& settings = run.Settings;
  OverwrittenFile f;
  f.Row = e.row;
  f.Size = e.size;
  f.End = e.size;
  if (!disk.OpenBlockFile(f.File, e.path,
                          settings.Fake ? DiskServices::OpenMode::kReadOnly
                                        : DiskServices::OpenMode::kReadWrite)) {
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
  f.LinkedFile = e.linkedFile;
  run.Totals.BytesDeleted += e.size;
  if (!wipe) {
    disk.CloseBlockFile(f.File);
    return true;
  }
  // The path and the record go with the file while it waits.
  f.Path = e.path;
  f.Record = std::move(e.record);
  try {
    Overwrite o{run, f, FillBuffer(run)};
    OverwritePass(o);
    FillSlack(run, f);
  } catch (const ProgramExit&) {
    // A stop (Ctrl-C, a hang-up) or a failure in the middle: the file keeps
    // its name with part of its data overwritten.
    if (!settings.Fake && f.Offset > 0) NoteStoppedIn(run, f);
    e.record = std::move(f.Record);
    throw;
  }
  e.waits = true;
  Wait(run, std::move(f));
  return false;
}

// The steps of EraseEntry, with the entry's record filled in on the way. An
// overwritten file is finished, and its record written, when its group is.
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
    if (run.recorder) NotCleaned(e.record, run.Settings.Clean ? "" : "not asked to clean (switch L off)");
    const bool goOn = ClearReadOnly(e) && CleanFile(e);
    if (e.changed) return LeaveChanged(run, e.path, false, e.record);
    if (!goOn) return;
  }
  if (run.Settings.Fake && run.recorder) RecordFake(e.record);
  // A noted directory whose name now leads to another is not removed.
  if (e.isDirectory && e.noted && run.disk.IdentifyBeforeChange(e.path) != e.noted)
    return LeaveChanged(run, e.path, true, e.record);
  ShowDone(run.console, e.row);
  if (!DisposeOf(run, e.path, e.isDirectory, e.noData, e.linkedFile))
    return LeaveChanged(run, e.path, e.isDirectory, e.record);
  Unmark(run.console, e.row);
}

}  // namespace

namespace {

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
    if (!end.failure.empty()) {
      // A failure with this entry ends the run; the files overwritten
      // before it go first, as they would have gone before it began.
      FinishGroup(run);
    } else {
      // A stop leaves them waiting, overwritten and whole in length.
      RecordAllLeftWaiting(run, end);
    }
    // The run ends inside this entry: the record says where and how.
    if (!e.waits) RecordEnded(run, e.record, end);
    throw;
  }
  if (!e.waits && run.recorder) run.recorder->RecordEntry(e.record);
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
