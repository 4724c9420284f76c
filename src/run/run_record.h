#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run_recorder.h"
#include "platform/process/json_text.h"
#include "platform/process/sha256_digest.h"
#include "platform/process/record_file.h"

namespace nv {

// The run's record (--record=FILE), JSON Lines: one object for the run,
// for each entry the run changes one that says what is about to be done to
// it (on the device before the change) and one for what became of it, and
// a closing one with the totals and how the run ended. The holds no name the run may have
// scrubbed: an entry's host or long name is kept as its HMAC-SHA-256 under
// a key the record does not hold. Each line carries the SHA-256 of the line
// before it, and the closing one that of every line before it, so a line
// changed, lost or cut off shows.
class RunRecord : public RunRecorder {
 public:
  struct DriveInfo {
    char letter;
    std::string hostPath;  // as given on the command line
  };
  struct Start {
    std::vector<std::string> commandLine;  // argv, the program's name first
    std::vector<DriveInfo> drives;
    bool verify = false;
    // The key of the name digests, and whether the user gave it (else it is
    // random, and forgotten with the record object).
    std::string key;
    bool keyFromFile = false;
    // False: a cleaned entry's line leaves out its DOS path.
    bool cleanedPaths = true;
  };
  // How the run ended, as the closing object says it.
  struct End {
    int exitCode = 0;
    std::string failure;  // the failure message; empty for other ends
    int hostError = 0;
    bool hangup = false;  // a hang-up ended it (as Ctrl-C does)
  };

  explicit RunRecord(RecordFile& file) : file_(file) {}

  // The run's object; false with the reason in `error` when it cannot be
  // written (then the run must not start).
  bool WriteStart(const Start& start, std::string& error);
  // Write the entry's objects: its "about" line, written out to the device
  // before the entry is changed, and its outcome, appended for the next
  // sync. A failure to write ends the run with code 162, since the run may
  // not go on without its record.
  void RecordAbout(const EntryRecord& entry, const char* action) override;
  void AboutOnDevice() override;
  void RecordEntry(const EntryRecord& entry) override;
  void SyncMedium() override;
  std::optional<EntryIdentity> FileIdentity() const override;
  void NoteTotalsShown(int64_t filesDeleted, int64_t bytesDeleted) override;
  void NoteEnd(int64_t notCleaned, bool finalTotalsShown) override;
  // The closing object; 0 or the errno of the write.
  int WriteEnd(const End& end);
  // The SHA-256 of the whole record as written, the closing line included.
  std::string WholeSha256() const { return whole_.Hex(); }

  // The outcomes the record counts, in the order of the closing object.
  static constexpr auto kOutcomes = record_outcome::kAll;

 private:
  // The closing object for an end the program does not see coming (a
  // signal that kills it), kept up to date for the signal handler.
  void UpdateSignalEnd();
  std::string EndLine(const std::string& ended, int exitCode, const std::string& failure,
                      int hostError) const;
  // The object closed with the digest of the line before it; the line
  // written (`synced`: and brought to the medium before the call returns),
  // and taken into the digests. 0 or the errno of the write.
  std::string Chained(JsonObject& object) const;
  int WriteChained(const std::string& line, bool synced = true);
  // Appends `object` to the chain without waiting for the medium, the
  // closing line kept for a signal moved on with it.
  void AppendLine(JsonObject& object);

  // Ends the run with code 162 when a write of the record failed with `rc`.
  void CheckWritten(int rc);

  RecordFile& file_;
  // The record's file system keeps no order of its own between a written-out
  // line and a later change: its lines are flushed.
  bool flushLines_ = true;
  // The record lies on the file system of a host drive, whose sync of its
  // medium brings the record there too.
  bool syncedWithDrives_ = false;
  std::array<int64_t, kOutcomes.size()> counts_{};
  // The totals the status line shows; nothing while it shows none.
  std::optional<int64_t> filesDeleted_;
  std::optional<int64_t> bytesDeleted_;
  int64_t notCleaned_ = 0;
  bool finalTotalsShown_ = false;
  bool ended_ = false;
  std::optional<EntryIdentity> identity_;  // of the record file
  std::string key_;
  bool cleanedPaths_ = true;
  std::optional<std::string> lastLine_;  // the SHA-256 of the last line written
  Sha256Stream whole_;                   // of every line written, line feeds included
};

}  // namespace nv
