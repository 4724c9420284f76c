#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/run_recorder.h"
#include "platform/disk/disk_services.h"
#include "platform/disk/fill_check.h"

namespace nv {

struct Run;

// A stretch of a file that its overwrite passed over as a hole.
struct FileHole {
  int64_t Start;
  int64_t End;
};

// A file that the eraser has overwritten and holds open until the sync it
// shares with the other files of its group; its cut and deletion, and the
// "100%" and the unmarking of its entry line, come after that sync.
struct OverwrittenFile {
  std::string Path;
  BlockFile File;
  int Row = 0;           // the entry line's row of the message area
  bool RowShown = true;  // false once a later message took that row
  int64_t Size = 0;      // the size the entry line shows
  // How far the overwrite came: everything before Offset is written or a
  // hole, End is the file's length as the overwrite knows it.
  int64_t Offset = 0;
  int64_t End = 0;
  int Growths = 0;             // times the file was found changed
  bool KeepsChanging = false;  // it changed more often than the eraser follows
  std::vector<FileHole> Holes;  // passed over, to be searched again after the sync
  // In a fake run, the hard-linked file whose name this is.
  std::optional<EntryIdentity> LinkedFile;
  EntryRecord Record;  // what the run's record keeps of it, written once it is finished
};

// The overwritten files that wait for one shared sync, in the order they
// were overwritten, and what they add up to.
struct SyncGroup {
  std::vector<OverwrittenFile> Files;
  int64_t Bytes = 0;
  // The eraser's fill bytes, aligned for direct I/O, made once for the run.
  std::optional<AlignedBuffer> Fill;
  bool Finishing = false;  // the eraser is finishing the group now
  // The most files that wait at once; set by the eraser.
  size_t MostFiles = 1;
  // Syncs, cuts and deletes the waiting files and finishes their entry
  // lines; set by the eraser when it lets the first file wait.
  void (*Finish)(Run&) = nullptr;

  // True when a waiting file's entry line is shown on `row`.
  bool Shows(int row) const {
    for (const OverwrittenFile& f : Files) {
      if (f.Row == row && f.RowShown) return true;
    }
    return false;
  }

  // A message is about to take `row`. A waiting file shown there is
  // finished first, with the rest of the group, so that its line shows it
  // gone before the message replaces it; finishing may show messages of its
  // own, so the caller takes the next row only after this.
  void FinishBeforeTaking(Run& run, int row) {
    if (!Finishing && Finish && Shows(row)) Finish(run);
  }

  // The walk is about to enter another directory. A group at least half
  // full is finished first, while the walk still holds the directory of its
  // last files, so that their checks and deletions find it held and need
  // not open it again; a smaller one waits on, so that the files of small
  // directories still share their syncs.
  void BeforeEnteringDirectory(Run& run) {
    if (!Finishing && Finish && !Files.empty() && Files.size() * 2 >= MostFiles) Finish(run);
  }

  // A message takes `row`: a waiting file shown there (only while the group
  // is being finished) is no longer on the screen, and its entry line is no
  // longer to be finished.
  void RowTaken(int row) {
    for (OverwrittenFile& f : Files) {
      if (f.Row == row) f.RowShown = false;
    }
  }
};

}  // namespace nv
