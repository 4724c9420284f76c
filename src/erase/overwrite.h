#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "erase/progress_field.h"

namespace nv {

// A stretch of a file that its overwrite passed over as a hole.
struct FileHole {
  int64_t Start;
  int64_t End;
};

// A file the eraser overwrites, from its open to its cut.
struct OverwrittenFile {
  std::string Path;
  BlockFile File;
  int64_t Size = 0;  // the size the entry line shows
  // How far the overwrite came: everything before Offset is written or a
  // hole, End is the file's length as the overwrite knows it.
  int64_t Offset = 0;
  int64_t End = 0;
  int Growths = 0;              // times the file was found changed
  bool KeepsChanging = false;   // it changed more often than the eraser follows
  std::vector<FileHole> Holes;  // passed over, to be searched again after the write-out
  EntryRecord& Record;          // what the run's record keeps of it
};

// Marks the entry as deleted without being cleaned, for the reason given.
inline void NotCleaned(EntryRecord& record, const char* reason) {
  record.outcome = EntryRecord::kDeleted;
  record.reason = reason;
}

// One pass over every byte of data the file holds from its offset to its
// end, holes passed over and noted, with the progress after every block in
// `field`. A file found longer at the end is followed to its new end.
void OverwritePass(Run& run, OverwrittenFile& f, ProgressField& field);

// Writes the fill over what the file holds past its length (the slack of
// an image's last cluster, and clusters its chain has beyond its size), so
// the cut frees nothing with old data in it. Before every write-out.
void FillSlack(Run& run, OverwrittenFile& f);

// After the overwrite was written out (FlushPolicy::BeforeCut): what
// another program added meanwhile (at the end, or into a hole the pass went
// over) is overwritten and written out too, until the file holds still, and
// with --verify the file is read back. Checks of what the medium holds
// belong here, before the cut takes the data away. False, with a message,
// when the file is not cleaned after all: it never held still, its data no
// longer lies where it lay before the overwrite, or it did not read back.
bool SettleOnMedium(Run& run, OverwrittenFile& f, ProgressField& field);

}  // namespace nv
