// The overwrite of one file: its data regions written with fill bytes, its
// holes passed over and searched again, a file that grows followed to its
// end, the slack past its end, and the read-back.

#include "erase/overwrite.h"

#include <algorithm>

#include "console/screen_messages.h"
#include "erase/fill_writer.h"

namespace nv {

namespace {

// How often the overwrite may find the file changed (longer than it knew,
// or holding data in a hole it passed over) before the file counts as one
// that keeps changing.
constexpr int kMaxGrowths = 16;

constexpr const char* kKeepsGrowingMessage =
    "File is still growing.  Not fully cleaned, only deleted!";
constexpr const char* kMovedMessage =
    "File data moved when overwritten.  Not cleaned, only deleted!";
constexpr const char* kNoReadBackMessage =
    "Overwrite did not read back.  Not cleaned, only deleted!";

// What the steps of one overwrite share.
struct Overwrite {
  Run& run;
  OverwrittenFile& file;
  ProgressField& field;
};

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

// After a block or a hole: the new percentage. Where the overwrite reaches
// the end it knows, the file is asked for its length first, so a file that
// grew does not show 100%.
void ShowProgress(Overwrite& o, int64_t position) {
  if (position == o.file.End) FollowGrowth(o);
  o.field.Show(position, o.file.End, o.file.Growths > 0);
}

// The progress of each whole block from `from` up to `to`, and of the last
// part block when `to` is where the data ends: a write that came up short
// shows the share of the whole blocks it wrote.
void ShowBlocks(Overwrite& o, int64_t from, int64_t to, bool toEnd) {
  const auto block = static_cast<int64_t>(CleanBlockSize);
  int64_t position = from;
  while (to - position >= block) {
    position += block;
    ShowProgress(o, position);
  }
  if (toEnd && position < to) ShowProgress(o, to);
}

// Overwrites the file's data from the offset to the end, region by region;
// holes are passed over without a write, and noted.
void OverwriteToEnd(Overwrite& o) {
  OverwrittenFile& f = o.file;
  FillWriter writer(o.run, f.File, f.Record.bytesWritten);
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
    writer.Fill(f.Offset, stop, [&](int64_t from, int64_t to, bool whole) {
      f.Offset = to;
      ShowBlocks(o, from, to, whole && to == stop);
    });
  }
}

// The closing block of a pass, of 0 bytes: nothing is written, and the
// percentage of the block before is cleared.
void FinishPass(Overwrite& o) {
  DiskServices& disk = o.run.disk;
  OverwrittenFile& f = o.file;
  disk.SeekBlock(f.File, f.Offset);
  if (!o.run.Settings.Fake) disk.WriteBlock(f.File, FillWriter::Bytes(o.run), 0);
  o.field.Clear();
  o.field.Forget();
}

// After the write-out: the holes the overwrite passed over are searched
// again, since another program may have written into one behind the
// overwrite without making the file longer. Data found in one is
// overwritten too; what is still a hole stays noted for the next search.
// True when something was written, which must then be written out in its
// turn. Costs nothing for a file without holes.
bool OverwriteFilledHoles(Overwrite& o) {
  OverwrittenFile& f = o.file;
  FillWriter writer(o.run, f.File, f.Record.bytesWritten);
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
      at = writer.Fill(data.start, std::min(data.end, hole.End));
      wrote = true;
    }
  }
  f.Holes = std::move(still);
  return wrote;
}

// Counts one more change found after a write-out; marks the file as one
// that keeps changing when there were too many. True when the overwrite
// goes on.
bool CountChange(OverwrittenFile& f) {
  if (f.Growths == kMaxGrowths) {
    f.KeepsChanging = true;
    return false;
  }
  ++f.Growths;
  return true;
}

// With --verify, after the write-out: reads what the overwrite wrote back
// from the medium. A file that does not read back as fill bytes was not
// cleaned, whatever the writes reported: it says so, and the run's end
// notes it.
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

}  // namespace

void OverwritePass(Run& run, OverwrittenFile& f, ProgressField& field) {
  Overwrite o{run, f, field};
  OverwriteToEnd(o);
  FinishPass(o);
}

void FillSlack(Run& run, OverwrittenFile& f) {
  if (run.Settings.Fake) return;
  if (auto slack = run.disk.FillSlack(f.File, CleanFillByte))
    f.Record.slackBytes = f.Record.slackBytes.value_or(0) + *slack;
}

bool SettleOnMedium(Run& run, OverwrittenFile& f, ProgressField& field) {
  Overwrite o{run, f, field};
  for (;;) {
    const bool holesFilled = OverwriteFilledHoles(o);
    if (FollowGrowth(o)) {
      OverwritePass(run, f, field);
    } else if (f.KeepsChanging || !holesFilled || !CountChange(f)) {
      break;
    }
    FillSlack(run, f);
    if (!run.Settings.Fake) run.Flush.BeforeCut(run.disk, f.File);
  }
  if (f.KeepsChanging) {
    ShowMessage(run, kKeepsGrowingMessage);
    NotCleaned(f.Record, kKeepsGrowingMessage);
    if (!run.Settings.Fake) run.Ended.Add(f.Path, kKeepsGrowingMessage, true);
    field.Forget();
    field.Show(f.Offset, f.End, f.Growths > 0);
    return false;
  }
  // The overwrite is on the device: where the data no longer lies where it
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

}  // namespace nv
