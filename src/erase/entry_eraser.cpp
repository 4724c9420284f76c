// Disposes of one directory entry: shows it, counts it, asks before a
// read-only file, overwrites and cuts a file when cleaning, then deletes the
// file or removes the directory. In fake mode every visible step happens and
// the disk is left as it was.

#include "erase/entry_eraser.h"

#include <algorithm>
#include <array>
#include <vector>

#include "console/screen_messages.h"
#include "platform/process/program_exit.h"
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
constexpr const char* kKeepsGrowingMessage =
    "File is still growing.  Not fully cleaned, only deleted!";
constexpr const char* kNoReadBackMessage =
    "Overwrite did not read back.  Not cleaned, only deleted!";
constexpr const char* kChangedWhileCleanedMessage =
    "File changed while it was cleaned.  Left as it is!";
constexpr const char* kChangedMessage = "File changed meanwhile.  Left as it is!";
constexpr const char* kDirectoryChangedMessage = "Directory changed meanwhile.  Left as it is!";


// What the steps of one call share.
struct Entry {
  Run& run;
  const std::string& path;
  bool isDirectory;
  int64_t size = 0;
  int row = 0;          // the entry line's row of the message area
  bool cleaned = false;  // the file was overwritten and cut
  // Its name no longer leads to the file the search found (or that file
  // gained a name, or a directory on its way moved): left alone.
  bool changed = false;
  // In a fake run, the hard-linked file whose name this is.
  std::optional<EntryIdentity> linkedFile{};
  int64_t overwritten = 0;  // the length the overwrite reached
  EntryRecord record;       // what the run's record keeps of it
  int64_t filled = 0;       // the furthest the fill bytes were written to
};

// A stretch of the file that the overwrite passed over as a hole.
struct Hole {
  int64_t start;
  int64_t end;
};

// Marks the entry as deleted without being cleaned, for the reason given.
void NotCleaned(Entry& e, const char* reason) {
  e.record.outcome = EntryRecord::kDeleted;
  e.record.reason = reason;
}

// An overwrite under way: everything before offset is written or a hole,
// and end is the file's length as far as the overwrite knows it.
static_assert(CleanBlockSize <= 65535);
struct Overwrite {
  BlockFile& file;
  std::array<uint8_t, CleanBlockSize> buffer;
  int64_t offset = 0;
  int64_t end = 0;
  int growths = 0;            // times the file was found changed
  bool keepsChanging = false;  // it changed more often than kMaxGrowths
  std::vector<Hole> holes;     // passed over, to be searched again after the sync
};

std::string EntryLine(const std::string& path, bool isDirectory, int64_t size) {
  std::string line = ">";
  line += PadText(path, kPathWidth, PadBlanksRight);
  line += PadText(isDirectory ? std::string("<DIR>") : CountText(size), kSizeWidth, PadBlanksRight);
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

[[noreturn]] void DiskError(TextConsole& con) {
  con.ConsoleNewLine();
  con.ConsoleWrite("Disk error");
  con.ConsoleNewLine();
  EndWithFailure(1, "Disk error");
}

// An entry that changed under the run is left as it is: said on the screen
// and in the log, and noted for the end of the run.
void LeaveChanged(Entry& e) {
  const bool cleaning = e.run.Settings.Clean && !e.isDirectory;
  ShowMessage(e.run, e.isDirectory ? kDirectoryChangedMessage
                     : cleaning    ? kChangedWhileCleanedMessage
                                   : kChangedMessage);
  e.run.Ended.Add(e.path, cleaning ? "changed while it was cleaned, left as it is"
                                   : "changed meanwhile, left as it is",
                  true);
  e.record.outcome = EntryRecord::kLeft;
  e.record.reason = e.isDirectory ? kDirectoryChangedMessage
                    : cleaning    ? kChangedWhileCleanedMessage
                                  : kChangedMessage;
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
  uint8_t attributes = disk.GetAttributes(e.path);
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
    NotCleaned(e, kOtherLinksMessage);
    NoteNotCleaned(e, kOtherLinksMessage);
    // The last of its names may still be cleaned in this run.
    if (!e.run.Settings.Fake) e.run.Ended.Notes.back().linkedFile = disk.Identify(e.path);
    return false;
  }
  // An empty file has no data to reach.
  if (e.size == 0 && disk.CurrentLength(file).value_or(0) == 0) return true;
  if (disk.DataOutOfReach(file)) {
    ShowMessage(e.run, kOutOfReachMessage);
    NotCleaned(e, kOutOfReachMessage);
    NoteNotCleaned(e, kOutOfReachMessage);
    return false;
  }
  return true;
}

// Takes a file found longer than the overwrite's end as the new end. After
// kMaxGrowths such finds it stops following the file and marks it as one
// that keeps changing. True when the end moved.
bool FollowGrowth(Entry& e, Overwrite& o) {
  if (o.keepsChanging) return false;
  std::optional<int64_t> length = e.run.disk.CurrentLength(o.file);
  if (!length || *length <= o.end) return false;
  if (o.growths == kMaxGrowths) {
    o.keepsChanging = true;
    return false;
  }
  ++o.growths;
  o.end = *length;
  return true;
}

// The percentage of the file passed, right-aligned in 3 characters and "%".
// A file that has grown shows at most 99 until it is found to hold still.
void ShowPercentage(Entry& e, const Overwrite& o) {
  double percentage = static_cast<double>(o.offset) / static_cast<double>(o.end) * 100.0;
  if (o.growths > 0) percentage = std::min(percentage, 99.0);
  e.run.console.ConsoleWriteReal(percentage, 3, 0);
  e.run.console.ConsoleWrite("%");
}

// After a block or a hole: the new percentage. Where the overwrite reaches
// the end it knows, the file is asked for its length first, so a file that
// grew does not show 100%.
void ShowProgress(Entry& e, Overwrite& o) {
  if (o.offset == o.end) FollowGrowth(e, o);
  GoToProgress(e.run.console, e.row);
  ShowPercentage(e, o);
}

// Writes one block of fill bytes at `position`, at most up to stop, and
// returns the position after it. A block that comes up short ends the run
// with "Disk error".
int64_t WriteFillAt(Entry& e, Overwrite& o, int64_t position, int64_t stop) {
  DiskServices& disk = e.run.disk;
  disk.SeekBlock(o.file, position);
  const size_t block = static_cast<size_t>(std::min<int64_t>(stop - position, CleanBlockSize));
  const size_t written = e.run.Settings.Fake ? block : disk.WriteBlock(o.file, o.buffer.data(), block);
  const int64_t after = position + static_cast<int64_t>(written);
  if (!e.run.Settings.Fake) e.filled = std::max(e.filled, after);
  if (!e.run.Settings.Fake) e.record.bytesWritten += static_cast<int64_t>(written);
  if (written != block) DiskError(e.run.console);
  return after;
}

// Writes one block of fill bytes at the offset, at most up to stop.
void WriteFillBlock(Entry& e, Overwrite& o, int64_t stop) {
  o.offset = WriteFillAt(e, o, o.offset, stop);
  ShowProgress(e, o);
}

// Overwrites the file's data from the offset to the end, region by region;
// holes are passed over without a write, and noted.
void OverwriteToEnd(Entry& e, Overwrite& o) {
  while (o.offset < o.end) {
    BlockHandle::DataRegion data = e.run.disk.NextData(o.file, o.offset);
    if (data.end <= o.offset) data = {o.offset, BlockHandle::kNoMoreData};
    if (data.start > o.offset) {
      const int64_t next = std::min(data.start, o.end);
      o.holes.push_back({o.offset, next});
      e.record.holeBytes += next - o.offset;
      o.offset = next;
      ShowProgress(e, o);
      continue;
    }
    const int64_t stop = std::min(data.end, o.end);
    while (o.offset < stop) WriteFillBlock(e, o, stop);
  }
}

// The closing block of a pass, of 0 bytes: nothing is written, and the
// percentage of the block before is cleared.
void FinishPass(Entry& e, Overwrite& o) {
  DiskServices& disk = e.run.disk;
  disk.SeekBlock(o.file, o.offset);
  if (!e.run.Settings.Fake) disk.WriteBlock(o.file, o.buffer.data(), 0);
  GoToProgress(e.run.console, e.row);
}

// The step after the sync: the holes the overwrite passed over are
// searched again, since another program may have written into one behind
// the overwrite without making the file longer. Data found in one is
// overwritten too; what is still a hole stays noted for the next search.
// True when something was written, which must then be synced in its turn.
// Costs nothing for a file without holes.
bool OverwriteFilledHoles(Entry& e, Overwrite& o) {
  bool wrote = false;
  std::vector<Hole> still;
  for (const Hole& hole : o.holes) {
    int64_t at = hole.start;
    while (at < hole.end) {
      BlockHandle::DataRegion data = e.run.disk.NextData(o.file, at);
      if (data.end <= at) data = {at, BlockHandle::kNoMoreData};
      if (data.start >= hole.end) {
        still.push_back({at, hole.end});
        break;
      }
      if (data.start > at) still.push_back({at, data.start});
      const int64_t stop = std::min(data.end, hole.end);
      for (at = data.start; at < stop;) at = WriteFillAt(e, o, at, stop);
      wrote = true;
    }
  }
  o.holes = std::move(still);
  return wrote;
}

// Counts one more change found after a sync; marks the file as one that
// keeps changing when there were too many. True when the overwrite goes on.
bool CountChange(Overwrite& o) {
  if (o.growths == kMaxGrowths) {
    o.keepsChanging = true;
    return false;
  }
  ++o.growths;
  return true;
}

// Overwrites every byte of data that the file holds when the overwrite
// ends, with progress after every block, and the slack it holds past its
// length, and brings it to the medium. What another program adds meanwhile
// (at the end, or into a hole) is overwritten too, after the sync as well,
// until the file holds still. False when it never did.
bool OverwriteFile(Entry& e, BlockFile& file) {
  Overwrite o{file, {}, 0, e.size, 0, false, {}};
  o.buffer.fill(CleanFillByte);
  const bool fake = e.run.Settings.Fake;
  for (;;) {
    OverwriteToEnd(e, o);
    FinishPass(e, o);
    if (!fake) {
      if (auto slack = e.run.disk.FillSlack(file, CleanFillByte))
        e.record.slackBytes = e.record.slackBytes.value_or(0) + *slack;
      e.run.disk.SyncBlock(file);
    }
    const bool holesFilled = OverwriteFilledHoles(e, o);
    if (FollowGrowth(e, o)) continue;
    if (o.keepsChanging || !holesFilled || !CountChange(o)) break;
  }
  if (o.keepsChanging) {
    ShowMessage(e.run, kKeepsGrowingMessage);
    NotCleaned(e, kKeepsGrowingMessage);
    NoteNotCleaned(e, kKeepsGrowingMessage);
    GoToProgress(e.run.console, e.row);
    ShowPercentage(e, o);
  }
  e.overwritten = o.end;
  return !o.keepsChanging;
}

// With --verify, after the sync: reads what the overwrite wrote back from
// the medium. A file that does not read back as fill bytes was not cleaned,
// whatever the writes reported: it says so, and the run's end notes it.
bool ReadsBack(Entry& e, BlockFile& file) {
  if (!e.run.Settings.Verify || e.run.Settings.Fake) return true;
  ShowStatus(e.run, "Verifying   ", false);
  e.record.verified = e.run.disk.VerifyFill(file, e.overwritten, CleanFillByte);
  if (*e.record.verified) return true;
  ShowMessage(e.run, kNoReadBackMessage);
  NotCleaned(e, kNoReadBackMessage);
  e.run.Ended.Add(e.path, "the overwrite did not read back from the medium", true);
  return false;
}

// Cuts the overwritten file to length 0, unless it gained a name meanwhile.
void CutFile(Entry& e, BlockFile& file) {
  e.run.disk.SeekBlock(file, 0);
  if (!e.run.Settings.Fake && !e.run.disk.TruncateAtPosition(file)) e.changed = true;
}

// Opens the file, overwrites and cuts it when cleaning, and closes it. True
// when nothing is left that the clean should have reached (or nothing was
// to be cleaned).
bool CleanFile(Entry& e) {
  DiskServices& disk = e.run.disk;
  const RunSettings& settings = e.run.Settings;
  BlockFile file;
  if (!disk.OpenBlockFile(file, e.path,
                          settings.Fake ? DiskServices::OpenMode::kReadOnly
                                        : DiskServices::OpenMode::kReadWrite)) {
    e.changed = true;
    return false;
  }
  // Nothing is written to a file that is not the one found.
  if (settings.Clean && !disk.StillTheFileFound(file)) {
    e.changed = true;
    disk.CloseBlockFile(file);
    return false;
  }
  const bool clean = settings.Clean && MayOverwrite(e, file);
  e.run.Totals.BytesDeleted += e.size;
  bool whole = true;
  if (clean) {
    try {
      whole = OverwriteFile(e, file);
      if (whole && !ReadsBack(e, file)) whole = false;
      CutFile(e, file);
    } catch (const ProgramExit&) {
      // A stop (Ctrl-C, a hang-up) or a failure in the middle: the file
      // keeps its name with part of its data overwritten.
      if (e.filled > 0) {
        e.run.Ended.Add(e.path,
                        "Cleaning stopped after " + CountText(e.filled) + " of " +
                            CountText(std::max(e.size, e.filled)) +
                            " bytes.  File left partly overwritten under its name!",
                        true);
      }
      throw;
    }
    e.cleaned = !e.changed;
    if (whole && e.cleaned) e.record.outcome = EntryRecord::kCleaned;
  }
  disk.CloseBlockFile(file);
  return whole;
}

// The done mark: "100%" in the progress field.
void ShowDone(Entry& e) {
  GoToProgress(e.run.console, e.row);
  e.run.console.ConsoleWrite("100%");
}

// A blank over the entry's ">" mark.
void Unmark(Entry& e) {
  e.run.console.ConsoleGoTo(1, e.row);
  e.run.console.ConsoleWrite(" ");
}

// Deletes the file or removes the directory. A file that was overwritten
// and cut leaves no name either, nor does a directory that a cleaning run
// removes. A fake run counts the name of a hard-linked file as gone.
void DisposeOf(Entry& e) {
  const RunSettings& settings = e.run.Settings;
  if (e.isDirectory) {
    ShowStatus(e.run, "Removing    ", false);
    if (!settings.Fake &&
        !e.run.disk.RemoveDirectory(e.path, settings.Clean ? EraseName::kClean : EraseName::kKeep))
      e.changed = true;
  } else {
    ShowStatus(e.run, "Deleting    ", false);
    if (settings.Fake) {
      if (e.linkedFile) e.run.FakeErased.Add(*e.linkedFile);
    } else if (!e.run.disk.EraseFile(e.path, e.cleaned ? EraseName::kClean : EraseName::kKeep)) {
      e.changed = true;
    }
  }
}

// The steps of EraseEntry, with the entry's record filled in on the way.
void EraseSteps(Entry& e) {
  Run& run = e.run;
  e.size = EntrySize(run.disk, e.path);
  e.record.size = e.size;
  ShowEntryLine(e);
  if (run.Settings.Clean && !e.isDirectory) ShowStatus(run, "Wiping      ", false);
  run.Totals.FilesDeleted += 1;

  // A directory adds no bytes; a file adds its size once it is open.
  bool whole = true;
  if (e.isDirectory) {
    e.record.outcome = EntryRecord::kRemoved;
  } else {
    NotCleaned(e, run.Settings.Clean ? "" : "not asked to clean (switch L off)");
    const bool mayGoOn = ClearReadOnly(e);
    if (mayGoOn) whole = CleanFile(e);
    if (e.changed) LeaveChanged(e);
    if (!mayGoOn || e.changed) return;
  }
  if (run.Settings.Fake) {
    e.record.outcome = EntryRecord::kFake;
    e.record.reason = "fake mode: nothing on the disk changed";
  }
  if (whole) ShowDone(e);
  // A file whose other names were deleted uncleaned is cleaned by this one.
  if (e.cleaned && whole && run.Ended.AnyLinkedFile()) {
    if (std::optional<EntryIdentity> file = run.disk.Identify(e.path)) run.Ended.Cleaned(*file);
  }
  DisposeOf(e);
  if (e.changed) {
    LeaveChanged(e);
    return;
  }
  Unmark(e);
}

}  // namespace

void EraseEntry(Run& run, const std::string& path, bool isDirectory,
                const std::string& sourceName) {
  Entry e{run, path, isDirectory, 0, 0, false, false, {}, 0, {}};
  e.record.dosPath = path;
  e.record.sourceName = sourceName;
  e.record.isDirectory = isDirectory;
  try {
    EraseSteps(e);
  } catch (const ProgramExit& end) {
    // The run ends inside this entry: the record says where and how.
    if (run.recorder) {
      e.record.outcome = end.failure.empty() ? EntryRecord::kInterrupted : EntryRecord::kFailed;
      e.record.reason = end.failure;
      e.record.code = end.failure.empty() ? 0 : end.code;
      e.record.hostError = end.hostError;
      try {
        run.recorder->RecordEntry(e.record);
      } catch (const ProgramExit&) {
        // The record cannot be written either; the first end stands.
      }
    }
    throw;
  }
  if (run.recorder) run.recorder->RecordEntry(e.record);
}

}  // namespace nv
