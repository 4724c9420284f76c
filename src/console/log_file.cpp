#include "console/log_file.h"

#include <optional>

#include "console/screen_messages.h"
#include "textutil/text_helpers.h"
#include "textutil/time_stamp.h"

namespace nv {

void OpenLogFile(Run& run, const std::string& name) {
  DiskServices& disk = run.disk;
  // A log that an earlier G opened gets no more lines: it keeps what it has
  // and is closed now rather than left open and idle.
  if (run.LogFile.IsOpenForWriting()) disk.CloseTextFile(run.LogFile);
  disk.BindTextFile(run.LogFile, name);

  // The answer is for the file asked about: it alone is emptied after it.
  std::optional<EntryIdentity> asked;
  if (FileExists(disk, name)) {
    asked = disk.Identify(name);
    // No log is open, so the question goes into none.
    if (AskYesNo(run, name + " exists.  Overwrite?", name) == 'N') {
      run.Settings.LogFileName.clear();
      return;
    }
  }
  disk.CreateTextForWriting(run.LogFile, asked);
  ShowMessage(run, "Logging started " + DateStamp(run.clock) + " at " + TimeStamp(run.clock));
}

}  // namespace nv
