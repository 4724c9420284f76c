// The eraser and the deleting pass on the in-memory drive, on both kinds of
// medium: one whose journal orders a cut behind written-out data, and one
// where each file must be flushed on its own. The same steps run on every
// machine, and the drive counts every cut a crash could find made before
// its overwrite reached the device.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "erase/entry_eraser.h"
#include "erase/match_handlers.h"
#include "platform/disk/disk_services.h"
#include "platform/disk/drive_table.h"
#include "platform/process/clock.h"
#include "platform/process/command_tail.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen_model.h"
#include "platform/terminal/text_console.h"
#include "support/memory_drive.h"
#include "support/test_run.h"
#include "walk/walker.h"

namespace nv {
namespace {

using test::MemoryDrive;

// A run on drive C: held in memory.
struct MemoryRig {
  explicit MemoryRig(FlushRule rule)
      : keyboard(bytes),
        console(screen, keyboard, nullptr),
        disk(drives, output),
        clock(DosDate{2026, 3, 5}, DosTime{13, 7}),
        run(console, disk, tail, clock, FlushPolicy([this] { return micros; })) {
    auto owned = std::make_unique<MemoryDrive>(rule);
    drive = owned.get();
    drives.Mount(2, std::move(owned));
    run.Messages = MessageArea{5, 22, 5};
    run.Settings.Clean = true;
  }
  int64_t Count(const std::string& op) const {
    return std::count(drive->ops.begin(), drive->ops.end(), op);
  }
  int64_t BytesWritten() const {
    int64_t total = 0;
    for (const std::string& op : drive->ops) {
      if (op.starts_with("write ") && op != "write out") total += std::stoll(op.substr(6));
    }
    return total;
  }

  ScreenModel screen;
  ScriptedBytes bytes{""};
  Keyboard keyboard;
  TextConsole console;
  DriveTable drives;
  test::CapturedOutput output;
  DiskServices disk;
  CommandTail tail;
  FixedClock clock;
  int64_t micros = 0;
  Run run;
  MemoryDrive* drive = nullptr;
};

constexpr FlushRule kRules[] = {FlushRule::kJournalOrders, FlushRule::kFlushEachFile};

// The flush each file gets before its cut, by its medium.
std::string FlushOp(FlushRule rule) {
  return rule == FlushRule::kJournalOrders ? "write out" : "sync";
}

bool AllFill(const std::string& data) {
  return std::all_of(data.begin(), data.end(), [](char c) { return c == '\xFE'; });
}

TEST(EraserOnMemory, FilesOfEverySizeAreCleanedWithTheirMediumsFlushBeforeTheCut) {
  for (FlushRule rule : kRules) {
    SCOPED_TRACE(FlushRuleName(rule));
    MemoryRig rig(rule);
    const std::vector<size_t> sizes = {0, 1, 16385, 131072, 4194304};
    for (size_t size : sizes)
      rig.drive->AddFile("F" + std::to_string(size) + ".DAT", std::string(size, 'q'));
    for (size_t size : sizes) {
      // Watch the data the cut takes away: all of it fill.
      std::string beforeCut;
      const std::string name = "F" + std::to_string(size) + ".DAT";
      MemoryDrive::Node* node = rig.drive->Find(name);
      rig.drive->beforeLength = [&](MemoryDrive::Node& n) { beforeCut = n.data; };
      EraseEntry(rig.run, "C:\\" + name, false);
      EXPECT_EQ(rig.drive->Find(name), nullptr) << name;
      EXPECT_TRUE(AllFill(beforeCut)) << name;
      EXPECT_EQ(beforeCut.size(), size);
      (void)node;
    }
    EXPECT_EQ(rig.drive->CutsTooSoon, 0);
    // The empty file holds no data: it is deleted as an entry, with nothing
    // to flush.
    EXPECT_EQ(rig.Count(FlushOp(rule)), static_cast<int64_t>(sizes.size()) - 1);
    EXPECT_EQ(rig.Count(rule == FlushRule::kJournalOrders ? "sync" : "write out"), 0);
    EXPECT_EQ(rig.BytesWritten(), 16385 + 131072 + 4194304 + 1);
  }
}

// A sparse file has only its data written; a hard-linked one only loses
// this name; data that appears in a hole behind the overwrite, and a file
// that grows once, are overwritten too, and written out again before the cut.
TEST(EraserOnMemory, HolesLinksGrowthAndDataInAHoleOnEitherMedium) {
  for (FlushRule rule : kRules) {
    SCOPED_TRACE(FlushRuleName(rule));
    MemoryRig rig(rule);
    MemoryDrive::Node& sparse = rig.drive->AddFile("SPARSE.DAT", std::string(200000, 's'));
    sparse.holes = {{16384, 180000}};
    rig.drive->AddFile("LINKED.DAT", "shared data");
    rig.drive->AddLink("LINKED.DAT", "OTHER.DAT");
    rig.drive->AddFile("GROWS.DAT", std::string(20000, 'g'));
    MemoryDrive::Node& filled = rig.drive->AddFile("FILLED.DAT", std::string(100000, 'f'));
    filled.holes = {{16384, 81920}};

    EraseEntry(rig.run, "C:\\SPARSE.DAT", false);
    EXPECT_EQ(rig.BytesWritten(), 16384 + (200000 - 180000));

    EraseEntry(rig.run, "C:\\LINKED.DAT", false);
    ASSERT_NE(rig.drive->Find("OTHER.DAT"), nullptr);
    EXPECT_EQ(rig.drive->Find("OTHER.DAT")->data, "shared data");

    bool grown = false;
    rig.drive->beforeLength = [&](MemoryDrive::Node& n) {
      if (!grown && n.data.size() == 20000) {
        n.data += std::string(5000, 'G');
        grown = true;
      }
    };
    const int64_t before = rig.BytesWritten();
    EraseEntry(rig.run, "C:\\GROWS.DAT", false);
    EXPECT_TRUE(grown);
    EXPECT_EQ(rig.BytesWritten() - before, 25000);
    rig.drive->beforeLength = nullptr;

    // Data appears in the hole once the overwrite has gone past it.
    bool appeared = false;
    rig.drive->beforeData = [&](MemoryDrive::Node& n, int64_t from) {
      if (!appeared && &n == &filled && from >= 81920) {
        n.data.replace(32768, 16384, std::string(16384, 'X'));
        n.holes = {{16384, 32768}, {49152, 81920}};
        appeared = true;
      }
    };
    const int64_t beforeFilled = rig.BytesWritten();
    const int64_t flushes = rig.Count(FlushOp(rule));
    EraseEntry(rig.run, "C:\\FILLED.DAT", false);
    EXPECT_TRUE(appeared);
    EXPECT_EQ(rig.BytesWritten() - beforeFilled, 16384 + (100000 - 81920) + 16384);
    // Once after the pass, once after the data found in the hole.
    EXPECT_EQ(rig.Count(FlushOp(rule)) - flushes, 2);
    EXPECT_EQ(rig.drive->CutsTooSoon, 0);
    EXPECT_TRUE(rig.run.Ended.Notes.size() == 1 &&
                rig.run.Ended.Notes[0].dosPath == "C:\\LINKED.DAT");
  }
}

void Walk(Run& run, const std::string& dir, const std::string& mask, EntryHandler handler) {
  int error = 0;
  WalkTree(run, dir, mask, dos_attr::kAll, handler, error);
}

// The deleting pass over a tree, then the directories: every file is cut
// only after its medium took the overwrite, each before the next is
// opened, and on an ordered medium the drive is synced once an interval and
// before the totals.
TEST(EraserOnMemory, TheDeletingPassFinishesEachFileBeforeTheNextOnEitherMedium) {
  for (FlushRule rule : kRules) {
    SCOPED_TRACE(FlushRuleName(rule));
    MemoryRig rig(rule);
    for (const char* dir : {"X/A", "X/B", "X/B/C"}) {
      for (int i = 0; i < 4; ++i)
        rig.drive->AddFile(std::string(dir) + "/F" + std::to_string(i), "data");
    }
    rig.run.Settings.Confirm = false;
    rig.drive->beforeLength = [&rig](MemoryDrive::Node&) { rig.micros += 100000; };
    Walk(rig.run, "C:\\X\\", "*.*", DeleteMatch);
    for (size_t i = rig.run.Dirs.DirCount(); i > 0; --i)
      RemoveNotedDirectory(rig.run, rig.run.Dirs.Entries[i - 1], rig.run.Dirs.Identities[i - 1]);
    rig.run.Flush.BeforeTotals(rig.run.disk, nullptr);

    EXPECT_EQ(rig.drive->Find("X"), nullptr);
    EXPECT_EQ(rig.drive->CutsTooSoon, 0);
    // Open, its writes, its flush, the cut, the close and its erase, file
    // after file.
    int open = 0;
    for (const std::string& op : rig.drive->ops) {
      if (op == "open") ++open;
      if (op == "close") --open;
      EXPECT_LE(open, 1);
    }
    EXPECT_EQ(rig.Count("truncate"), 12);
    const int64_t syncs = rig.Count("sync medium");
    if (rule == FlushRule::kJournalOrders) {
      EXPECT_GE(syncs, 2);
      EXPECT_LE(syncs, 1 + 12 / 2);
    } else {
      EXPECT_EQ(syncs, 0);
    }
  }
}

}  // namespace
}  // namespace nv
