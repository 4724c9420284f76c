#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/run_recorder.h"
#include "platform/disk/disk_services.h"

namespace nv {

// How the run makes its cleaned files durable, file by file. Before a cut
// the file's overwrite is on the device: flushed on its own where nothing
// orders the cut behind it, only written out and waited for where the file
// system's journal does (FlushRule). The cuts and deletions of the files
// cleaned under the journal's order, and the record's lines, are then
// brought to the medium together: one sync of the drives at most every
// interval of cleaning, and one before the final totals.
class FlushPolicy {
 public:
  // Microseconds on a clock that only goes forward.
  using Now = std::function<int64_t()>;
  static int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static constexpr int64_t kInterval = 500000;

  explicit FlushPolicy(Now now = SteadyMicroseconds, int64_t interval = kInterval)
      : now_(std::move(now)), interval_(interval) {}

  // The time now on the policy's clock, which the overwrite's writes are
  // timed by too.
  int64_t NowMicros() const { return now_(); }

  // The overwrite of the open file goes to the device before its cut (see
  // DiskServices::WriteOutBlock).
  void BeforeCut(DiskServices& disk, BlockFile& file) {
    const bool ordered = disk.RuleOf(file) == FlushRule::kJournalOrders;
    disk.WriteOutBlock(file);
    if (ordered) Pending();
  }
  // A line of the run's record waits for the next sync too.
  void RecordLineWaiting() { Pending(); }

  // After each entry: one sync of every drive and of the record when work
  // waits for it and the interval has passed since the first of it.
  void AfterEntry(DiskServices& disk, RunRecorder* recorder) {
    if (pending_ && now_() - since_ >= interval_) SyncAll(disk, recorder);
  }
  // Before the final totals: what still waits goes to the medium.
  void BeforeTotals(DiskServices& disk, RunRecorder* recorder) {
    if (pending_) SyncAll(disk, recorder);
  }

  int64_t MediaSyncs() const { return syncs_; }

 private:
  void Pending() {
    if (!pending_) since_ = now_();
    pending_ = true;
  }
  void SyncAll(DiskServices& disk, RunRecorder* recorder) {
    pending_ = false;
    ++syncs_;
    disk.SyncMedia();
    if (recorder) recorder->SyncMedium();
  }

  Now now_;
  int64_t interval_;
  bool pending_ = false;
  int64_t since_ = 0;  // when the first of the waiting work was done
  int64_t syncs_ = 0;
};

}  // namespace nv
