#pragma once

// A run for the eraser and handler tests: an in-memory console whose display
// records the progress field of one row, and drive C: as a temporary host
// directory seen through a wrapper that logs block operations and can make
// the medium fill up after a number of bytes.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/clock.h"
#include "platform/process/command_tail.h"
#include "platform/disk/disk_services.h"
#include "platform/terminal/display.h"
#include "platform/disk/drive_table.h"
#include "platform/host/host_drive.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen_model.h"
#include "platform/terminal/text_console.h"
#include "core/run_state.h"
#include "support/pass_through_block.h"
#include "support/pass_through_drive.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace nv::test {

// Records every distinct state of columns 75 to 80 of `row` that is empty or
// ends in "%": the progress texts as the user sees them appear and vanish.
class ProgressRecorder : public Display {
 public:
  void Refresh(const ScreenModel& screen, bool) override {
    if (row <= 0) return;
    std::string text = screen.RowText(row);
    text = text.size() >= 75 ? text.substr(74) : "";
    if (!text.empty() && text.back() != '%') return;
    if (states.empty() || states.back() != text) states.push_back(text);
  }
  void Finish(const ScreenModel&) override {}

  int row = 0;
  std::vector<std::string> states;
};

// What the wrapper saw of the block files: "open", "seek N", "write N"
// (bytes that reached the file), "truncate", "close", and whether every byte
// written was the fill byte.
struct BlockLog {
  std::vector<std::string> ops;
  bool onlyFillBytes = true;
  // Bytes the medium still takes; a write beyond them comes up short.
  uint64_t budget = std::numeric_limits<uint64_t>::max();
  // Called each time the eraser asks a file for its length, before the
  // answer is taken: another program's writes can be played here.
  std::function<void()> beforeLength;
  // Called each time the eraser searches a file for data, with the offset
  // it searches from, before the search.
  std::function<void(int64_t)> beforeData;
  int syncs = 0;  // syncs asked of the block files
  // Every block file says that a write in place cannot reach its data: as
  // a file copied on write, or for the reason given.
  bool outOfReach = false;
  ReachLimit reach = ReachLimit::kInReach;
  // After the overwrite every block file says its data no longer lies where
  // it lay: the file system put the overwrite elsewhere.
  bool moves = false;
  // Writes are acknowledged in full and never reach the file, as on a
  // medium that drops them.
  bool dropWrites = false;
  // The flush rule every block file claims, in place of its medium's own:
  // either branch of the eraser runs on any machine.
  std::optional<FlushRule> rule;
  // Called before each write with the byte count asked for: a slow medium
  // advances the rig's clock here, a stop throws.
  std::function<void(size_t)> beforeWrite;
  // Called before each erase of a file, with its DOS path; a status other
  // than 0 is the erase's refusal.
  std::function<Status(const DosPath&)> beforeErase;
};

class LoggedBlock : public PassThroughBlock {
 public:
  LoggedBlock(std::unique_ptr<BlockHandle> inner, BlockLog& log)
      : PassThroughBlock(std::move(inner)), log_(log) {}
  Status Seek(int64_t position) override {
    log_.ops.push_back("seek " + std::to_string(position));
    return Inner().Seek(position);
  }
  Status Write(const uint8_t* data, size_t count, size_t& written) override {
    if (log_.beforeWrite) log_.beforeWrite(count);
    size_t take = count;
    if (take > log_.budget) take = static_cast<size_t>(log_.budget);
    for (size_t i = 0; i < take; ++i) {
      if (data[i] != 0xFE) log_.onlyFillBytes = false;
    }
    Status code = dos_error::kOk;
    if (log_.dropWrites) {
      written = take;
    } else {
      code = Inner().Write(data, take, written);
    }
    log_.budget -= written;
    if (written > 0) log_.ops.push_back("write " + std::to_string(written));
    return code;
  }
  Status Truncate() override {
    log_.ops.push_back("truncate");
    return Inner().Truncate();
  }
  Status Close() override {
    log_.ops.push_back("close");
    return Inner().Close();
  }
  bool DataOutOfReach() const override { return DataReach() != ReachLimit::kInReach; }
  ReachLimit DataReach() const override {
    if (log_.outOfReach) return ReachLimit::kCopyOnWrite;
    return log_.reach != ReachLimit::kInReach ? log_.reach : Inner().DataReach();
  }
  bool LayoutKept() override { return !log_.moves && Inner().LayoutKept(); }
  DataRegion NextData(int64_t from) override {
    if (log_.beforeData) log_.beforeData(from);
    return Inner().NextData(from);
  }
  std::optional<int64_t> CurrentLength() override {
    if (log_.beforeLength) log_.beforeLength();
    return Inner().CurrentLength();
  }
  Status Sync() override {
    ++log_.syncs;
    log_.ops.push_back("sync");
    return Inner().Sync();
  }
  FlushRule Rule() const override { return log_.rule.value_or(Inner().Rule()); }
  Status WriteOut() override {
    log_.ops.push_back("write out");
    return Inner().WriteOut();
  }
  Status VerifyFill(int64_t length, uint8_t fill, bool& same) override {
    log_.ops.push_back("verify " + std::to_string(length));
    return Inner().VerifyFill(length, fill, same);
  }

 private:
  BlockLog& log_;
};

// A drive passed through to another, with block files logged, and with an
// optional volume label shown in its root.
class LoggedDrive : public PassThroughDrive {
 public:
  LoggedDrive(std::unique_ptr<Drive> inner, BlockLog& log)
      : PassThroughDrive(std::move(inner)), log_(log) {}

  Status OpenSnapshot(const DosPath& dir, std::unique_ptr<DirSnapshot>& out,
                      EntryPlace* place) override {
    Status code = Inner().OpenSnapshot(dir, out, place);
    if (code == 0 && dir.empty() && !label.empty()) {
      out = std::make_unique<LabelledSnapshot>(std::move(out), label);
    }
    return code;
  }
  Status Stat(const DosPath& path, DriveEntry& out, EntryPlace* place,
              EntryPlacePtr* made) override {
    ++statCalls;
    return Inner().Stat(path, out, place, made);
  }
  Status OpenBlock(const DosPath& path, bool forWriting, std::unique_ptr<BlockHandle>& out,
                   EntryPlace* place) override {
    std::unique_ptr<BlockHandle> handle;
    Status code = Inner().OpenBlock(path, forWriting, handle, place);
    if (code == 0) {
      log_.ops.push_back(forWriting ? "open rw" : "open r");
      out = std::make_unique<LoggedBlock>(std::move(handle), log_);
    }
    return code;
  }

  Status EraseFile(const DosPath& path, EraseName name, EntryPlace* place) override {
    if (log_.beforeErase) {
      if (Status refused = log_.beforeErase(path); refused != 0) return refused;
    }
    return Inner().EraseFile(path, name, place);
  }
  Status SyncMedium() override {
    log_.ops.push_back("sync media");
    return Inner().SyncMedium();
  }

  std::string label;  // shown as the root's first entry when set
  int statCalls = 0;  // entries whose status was asked by path

 private:
  class LabelledSnapshot : public DirSnapshot {
   public:
    LabelledSnapshot(std::unique_ptr<DirSnapshot> inner, const std::string& label)
        : inner_(std::move(inner)) {
      entries.push_back(DriveEntry{label, dos_attr::kVolumeLabel, 0, 0});
    }
    size_t Count() const override { return 1 + inner_->Count(); }
    std::string_view NameAt(size_t i) const override {
      return i == 0 ? std::string_view(entries[0].name) : inner_->NameAt(i - 1);
    }
    uint8_t AttrAt(size_t i) const override {
      return i == 0 ? entries[0].attr : inner_->AttrAt(i - 1);
    }
    bool Fetch(size_t i, DriveEntry& out, EntryPlacePtr& place) override {
      if (i > 0) return inner_->Fetch(i - 1, out, place);
      place.reset();
      out = entries[0];
      return true;
    }

   private:
    std::unique_ptr<DirSnapshot> inner_;
  };

  BlockLog& log_;
};

// A run's record kept in memory: each entry's record, and in `log` (when
// set) "record about ACTION" and "record outcome" in their order among the
// block operations.
class KeptRecords : public RunRecorder {
 public:
  explicit KeptRecords(std::vector<std::string>* log = nullptr) : log_(log) {}
  void RecordAbout(const EntryRecord&, const char* action) override {
    if (log_) log_->push_back(std::string("record about ") + action);
  }
  void AboutOnDevice() override {
    if (log_) log_->push_back("record about on device");
  }
  void RecordEntry(const EntryRecord& entry) override {
    if (log_) log_->push_back("record outcome");
    entries.push_back(entry);
  }
  std::optional<EntryIdentity> FileIdentity() const override { return std::nullopt; }
  void NoteTotalsShown(int64_t, int64_t) override {}
  void NoteEnd(int64_t, bool) override {}
  void SyncMedium() override {
    if (log_) log_->push_back("record sync");
  }
  std::vector<EntryRecord> entries;

 private:
  std::vector<std::string>* log_;
};

class EraserRig {
 public:
  explicit EraserRig(std::string keys = "")
      : bytes(std::move(keys)),
        keyboard(bytes),
        console(screen, keyboard, &progress),
        disk(drives, output),
        clock(DosDate{2026, 3, 5}, DosTime{13, 7}),
        run(console, disk, tail, clock, FlushPolicy([this] { return micros; })) {
    std::string error;
    auto wrapped = std::make_unique<LoggedDrive>(OpenHostDrive(dir.path(), error), blocks);
    drive = wrapped.get();
    drives.Mount(2, std::move(wrapped));
    // The message area as start-up leaves it: rows 5 to 22, first message on 6.
    run.Messages = MessageArea{5, 22, 5};
  }

  // The row the next message goes on; the progress of an entry erased next
  // is recorded there.
  int NextMessageRow() const {
    const MessageArea& m = run.Messages;
    return m.CurrentMessageRow + 1 > m.LastMessageRow ? m.FirstMessageRow : m.CurrentMessageRow + 1;
  }
  void WatchNextEntry() {
    progress.row = NextMessageRow();
    progress.states.clear();
  }
  std::string Row(int row) const { return screen.RowText(row); }

  TempDir dir;
  BlockLog blocks;
  ProgressRecorder progress;
  ScreenModel screen;
  ScriptedBytes bytes;
  Keyboard keyboard;
  TextConsole console;
  DriveTable drives;
  CapturedOutput output;
  DiskServices disk;
  CommandTail tail;
  FixedClock clock;
  // The run's steady clock, in microseconds: it stands still unless a test
  // moves it, so every write takes no time.
  int64_t micros = 0;
  Run run;
  LoggedDrive* drive = nullptr;
};

}  // namespace nv::test
