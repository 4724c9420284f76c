#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record_outcomes.h"
#include "platform/disk/drive.h"

namespace nv {

// What became of one entry the run took, as the run's record keeps it.
struct EntryRecord {
  // The outcomes, as the record writes them, from the record's one list.
  static constexpr const char* kCleaned = record_outcome::kCleaned;  // overwritten, cut, deleted
  static constexpr const char* kDeleted =
      record_outcome::kDeleted;  // deleted, not cleaned: see reason
  static constexpr const char* kRemoved = record_outcome::kRemoved;  // a directory removed
  static constexpr const char* kDeclined =
      record_outcome::kDeclined;                               // the user said N: left alone
  static constexpr const char* kFake = record_outcome::kFake;  // fake mode: shown, nothing changed
  static constexpr const char* kSkipped = record_outcome::kSkipped;  // passed over: see reason
  static constexpr const char* kLeft =
      record_outcome::kLeft;  // changed under the run: left as it is
  static constexpr const char* kFailed = record_outcome::kFailed;  // a failure ended the run here
  static constexpr const char* kInterrupted = record_outcome::kInterrupted;  // broken off here

  std::string dosPath;
  // The name on the medium the entry stands for (the host name, or the long
  // name on an image); empty when it has none beyond its DOS name. The
  // record keeps only its digest.
  std::string sourceName;
  bool isDirectory = false;
  int64_t size = 0;
  int64_t bytesWritten = 0;  // fill bytes written into the file
  int64_t holeBytes = 0;     // bytes of holes passed over without a write
  // Bytes past the file's end that were overwritten too (the rest of a
  // last cluster); nothing where the drive does not overwrite them.
  std::optional<int64_t> slackBytes;
  // The read-back: nothing when it was not made (not asked, or nothing was
  // overwritten), else whether every byte read back as written.
  std::optional<bool> verified;
  const char* outcome = kDeleted;
  std::string reason;  // why it was not cleaned, skipped or failed; empty when none
  int code = 0;        // the failure's code
  int hostError = 0;   // the host's errno behind the failure; 0 when none
};

// Takes the record of each entry: what is about to be done to it, before
// the run cuts or deletes it, and what became of it, as the run finishes
// with it.
class RunRecorder {
 public:
  virtual ~RunRecorder() = default;
  // What the run is about to do to the entry (`action`: "clean", "delete",
  // "remove"): the line is written and on its way to the device, which
  // takes it while the entry is overwritten.
  virtual void RecordAbout(const EntryRecord& entry, const char* action) = 0;
  // Waits until the about line is on the device: no cut or delete comes
  // before it.
  virtual void AboutOnDevice() = 0;
  // What became of the entry. Its line reaches the medium with the next
  // sync of the run (FlushPolicy), or with the next line written out; a
  // crash may lose the outcomes since then.
  virtual void RecordEntry(const EntryRecord& entry) = 0;
  // The record file as a drive identifies a host file, so a run never
  // deletes its own record; nothing when it cannot be told.
  virtual std::optional<EntryIdentity> FileIdentity() const = 0;
  // The totals the status line shows from now on: the record's closing
  // object gives the totals of the final screen, however the run ends.
  virtual void NoteTotalsShown(int64_t filesDeleted, int64_t bytesDeleted) = 0;
  // How the run ends: the end notes of files left uncleaned, and whether
  // the final totals were shown (the run came to its normal end).
  virtual void NoteEnd(int64_t notCleaned, bool finalTotalsShown) = 0;
  // The run's periodic sync (FlushPolicy), after the drives' own: the
  // record's lines reach the medium with the changes they tell of. A record
  // on the file system of a drive that sync served needs nothing more.
  virtual void SyncMedium() {}
};

}  // namespace nv
