// The counting and deleting passes over real temporary trees.

#include "erase/match_handlers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "erase/entry_eraser.h"
#include "erase/eraser_rig.h"
#include "support/data_probe.h"
#include "walk/walker.h"

namespace nv {
namespace {

using test::EraserRig;

void Walk(Run& run, const std::string& dir, const std::string& mask, EntryHandler handler) {
  int error = 0;
  WalkTree(run, dir, mask, dos_attr::kAll, handler, error);
}

// Removes the noted directories, the last noted first.
void RemoveNoted(Run& run) {
  for (size_t i = run.Dirs.DirCount(); i > 0; --i) EraseEntry(run, run.Dirs.Entries[i - 1], true);
}

std::string StatusLine(const std::string& files, const std::string& bytes) {
  return "Searching...                     Files deleted " + files + "     bytes deleted " + bytes;
}

// C:\X\ holding A (holding A1) and B, with a file in each.
void MakeTree(EraserRig& rig) {
  rig.dir.WriteFile("X/TOP.TXT", "12");
  rig.dir.WriteFile("X/A/IN_A.TXT", "123");
  rig.dir.WriteFile("X/A/A1/IN_A1.TXT", "1234");
  rig.dir.WriteFile("X/B/IN_B.TXT", "12345");
}

const std::vector<std::string> kNoted = {"C:\\X", "C:\\X\\A", "C:\\X\\A\\A1", "C:\\X\\B"};

TEST(MatchHandlers, DeletingPassWithoutConfirmNotesDirectoriesInWalkOrder) {
  EraserRig rig;
  MakeTree(rig);
  rig.run.Settings.Confirm = false;
  Walk(rig.run, "C:\\X\\", "*.*", DeleteMatch);

  EXPECT_EQ(rig.run.Dirs.Entries, kNoted);
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 4);
  EXPECT_EQ(rig.run.Totals.BytesDeleted, 14);
  EXPECT_EQ(rig.Row(25), StatusLine("4", "14"));
  // Last noted first: every directory is empty when its turn comes.
  RemoveNoted(rig.run);
  EXPECT_FALSE(rig.dir.Exists("X"));
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 8);
}

TEST(MatchHandlers, WithConfirmTheCountingPassNotesAndTheDeletingPassDoesNot) {
  EraserRig rig;
  MakeTree(rig);
  rig.console.ConsoleGoTo(1, 25);
  rig.console.ConsoleWrite("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  Walk(rig.run, "C:\\X\\", "*.*", CountMatch);

  EXPECT_EQ(rig.run.Dirs.Entries, kNoted);
  EXPECT_EQ(rig.run.Pending.PendingFiles, 4);
  EXPECT_EQ(rig.run.Pending.PendingBytes, 14);
  EXPECT_EQ(rig.Row(25), "Searching...MNOPQRSTUVWXYZ");
  EXPECT_TRUE(rig.dir.Exists("X/A/A1/IN_A1.TXT"));

  Walk(rig.run, "C:\\X\\", "*.*", DeleteMatch);
  EXPECT_EQ(rig.run.Dirs.Entries, kNoted);
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 4);
  RemoveNoted(rig.run);
  EXPECT_FALSE(rig.dir.Exists("X"));
}

TEST(MatchHandlers, AMaskThatMissesTheDotEntryNotesNothing) {
  EraserRig rig;
  MakeTree(rig);
  rig.run.Settings.Confirm = false;
  Walk(rig.run, "C:\\X\\", "*.TXT", DeleteMatch);
  EXPECT_TRUE(rig.run.Dirs.Entries.empty());
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 4);
  // The root has no "." entry and is never noted.
  rig.dir.WriteFile("R.TXT", "r");
  int error = 0;
  ScanDirectory(rig.run, "C:\\*.*", dos_attr::kAll, DeleteMatch, error);
  EXPECT_TRUE(rig.run.Dirs.Entries.empty());
  EXPECT_FALSE(rig.dir.Exists("R.TXT"));
}

TEST(MatchHandlers, AVolumeLabelIsCountedButNeverErased) {
  EraserRig rig;
  rig.drive->label = "MYDISK";
  rig.dir.WriteFile("F.TXT", "0123456789");
  int error = 0;
  ScanDirectory(rig.run, "C:\\*.*", dos_attr::kAll, CountMatch, error);
  EXPECT_EQ(rig.run.Pending.PendingFiles, 2);
  EXPECT_EQ(rig.run.Pending.PendingBytes, 10);

  ScanDirectory(rig.run, "C:\\*.*", dos_attr::kAll, DeleteMatch, error);
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 1);
  EXPECT_EQ(rig.run.Totals.BytesDeleted, 10);
  EXPECT_FALSE(rig.dir.Exists("F.TXT"));
  EXPECT_TRUE(rig.Row(7).empty()) << rig.Row(7);  // one entry line only
  EXPECT_EQ(rig.Row(25), StatusLine("1", "10"));
}

// The deleting pass hands each file to the eraser with what its search read
// of it: the entry line shows that size, a read-only file is still asked
// about, and no file's status is asked of the drive again, so the asking
// does not grow with the files.
TEST(MatchHandlers, TheDeletingPassErasesWhatItsSearchRead) {
  EraserRig rig("N");
  rig.dir.WriteFile("ONE/A.TXT", "12345");
  for (const char* name : {"B.TXT", "C.TXT", "D.TXT"})
    rig.dir.WriteFile(std::string("MANY/") + name, "");
  rig.dir.WriteFile("MANY/RO.TXT", "1234567");
  ASSERT_EQ(chmod((rig.dir / "MANY/RO.TXT").c_str(), 0444), 0);

  auto statsOfPass = [&rig](const char* mask) {
    const int before = rig.drive->statCalls;
    int error = 0;
    ScanDirectory(rig.run, mask, dos_attr::kAll, DeleteMatch, error);
    EXPECT_EQ(error, 0);
    return rig.drive->statCalls - before;
  };
  const int one = statsOfPass("C:\\ONE\\*.*");
  EXPECT_EQ(statsOfPass("C:\\MANY\\*.*"), one);

  EXPECT_FALSE(rig.dir.Exists("ONE/A.TXT"));
  EXPECT_FALSE(rig.dir.Exists("MANY/B.TXT"));
  EXPECT_TRUE(rig.dir.Exists("MANY/RO.TXT"));
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 5);
  EXPECT_EQ(rig.run.Totals.BytesDeleted, 5);
  std::string screen = rig.screen.Dump();
  EXPECT_NE(screen.find(" C:\\ONE\\A.TXT" + std::string(63 - 12, ' ') + "5"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find(">C:\\MANY\\RO.TXT" + std::string(63 - 14, ' ') + "7"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("File is marked as READ ONLY.  DELETE anyway?  Proceed [Y,N]? : N"),
            std::string::npos);
}

// The open log is passed over by the deleting pass however its name is
// written, and still counted by the counting pass.
TEST(MatchHandlers, TheOpenLogFileIsPassedOverUnderAnyPathForm) {
  for (std::string logName : {"C:\\LOGS\\RUN.LOG", "LOGS\\RUN.LOG", "\\LOGS\\..\\LOGS\\RUN.LOG"}) {
    SCOPED_TRACE(logName);
    EraserRig rig;
    rig.dir.WriteFile("LOGS/OLD.TXT", "old");
    rig.run.Settings.LogFileName = logName;
    rig.disk.BindTextFile(rig.run.LogFile, logName);
    rig.disk.CreateTextForWriting(rig.run.LogFile);

    int error = 0;
    ScanDirectory(rig.run, "C:\\LOGS\\*.*", dos_attr::kAll, CountMatch, error);
    EXPECT_EQ(rig.run.Pending.PendingFiles, 2);
    ScanDirectory(rig.run, "C:\\LOGS\\*.*", dos_attr::kAll, DeleteMatch, error);
    EXPECT_EQ(rig.run.Totals.FilesDeleted, 1);
    EXPECT_FALSE(rig.dir.Exists("LOGS/OLD.TXT"));
    ASSERT_TRUE(rig.dir.Exists("LOGS/RUN.LOG"));
    rig.disk.CloseTextFile(rig.run.LogFile);
    // The log holds the entry line of the one file erased.
    EXPECT_NE(rig.dir.ReadFile("LOGS/RUN.LOG").find("C:\\LOGS\\OLD.TXT"), std::string::npos);
  }
}

TEST(MatchHandlers, SixHundredDirectoriesAreAllNotedAndRemoved) {
  EraserRig rig;
  std::vector<std::string> expected = {"C:\\X"};
  for (int i = 0; i < 600; ++i) {
    std::string name = "D" + std::to_string(1000 + i);
    rig.dir.MakeDir("X/" + name);
    expected.push_back("C:\\X\\" + name);
  }
  rig.run.Settings.Confirm = false;
  Walk(rig.run, "C:\\X\\", "*.*", DeleteMatch);
  EXPECT_EQ(rig.run.Dirs.Entries, expected);
  RemoveNoted(rig.run);
  EXPECT_FALSE(rig.dir.Exists("X"));
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 601);
}

TEST(MatchHandlers, SizesAbove4GiBAddUp) {
  EraserRig rig;
  const int64_t five = 5LL << 30, three = 3LL << 30;
  rig.dir.WriteFile("S/FIVE.DAT", "");
  rig.dir.WriteFile("S/THREE.DAT", "");
  std::filesystem::resize_file(rig.dir / "S/FIVE.DAT", five);
  std::filesystem::resize_file(rig.dir / "S/THREE.DAT", three);

  Walk(rig.run, "C:\\S\\", "*.DAT", CountMatch);
  EXPECT_EQ(rig.run.Pending.PendingBytes, five + three);
  Walk(rig.run, "C:\\S\\", "*.DAT", DeleteMatch);
  EXPECT_EQ(rig.run.Totals.BytesDeleted, five + three);
  // The status text now reaches column 80 of row 25, so the screen scrolls
  // up one row and the text stands on row 24.
  EXPECT_EQ(rig.Row(24), StatusLine("2", "8,589,934,592"));
  EXPECT_EQ(rig.Row(25), "");
  EXPECT_FALSE(rig.dir.Exists("S/FIVE.DAT"));
}

// A walk's cleaned files are each finished before the next: under the
// journal's order they share one sync of the drives per interval (the rig's
// clock moves 0.2 s a file here), whichever directories they lie in; where
// nothing orders the cuts each is flushed on its own.
TEST(MatchHandlers, CleanedFilesOfAWalkAreSyncedByTheirRule) {
  for (FlushRule rule : {FlushRule::kJournalOrders, FlushRule::kFlushEachFile}) {
    SCOPED_TRACE(FlushRuleName(rule));
    EraserRig rig;
    rig.blocks.rule = rule;
    rig.blocks.beforeWrite = [&rig](size_t count) {
      if (count > 0) rig.micros += 200000;
    };
    const std::vector<std::pair<std::string, int>> dirs = {{"A", 4}, {"B", 3}, {"C", 2}};
    for (const auto& [dir, files] : dirs) {
      for (int i = 0; i < files; ++i)
        rig.dir.WriteFile("X/" + dir + "/F" + std::to_string(i),
                          std::string(test::kBeyondInline, 'd'));
    }
    rig.run.Settings.Confirm = false;
    rig.run.Settings.Clean = true;
    Walk(rig.run, "C:\\X\\", "*.*", DeleteMatch);

    // The files cut before each sync of the drives.
    std::vector<int> cutsBeforeSync;
    int cuts = 0;
    for (const std::string& op : rig.blocks.ops) {
      if (op == "truncate") ++cuts;
      if (op == "sync media") cutsBeforeSync.push_back(cuts);
    }
    const bool ordered = rule == FlushRule::kJournalOrders;
    EXPECT_EQ(cutsBeforeSync, ordered ? (std::vector<int>{4, 8}) : (std::vector<int>{}));
    EXPECT_EQ(std::count(rig.blocks.ops.begin(), rig.blocks.ops.end(), "sync"), ordered ? 0 : 9);
    EXPECT_EQ(cuts, 9);
    for (const auto& [dir, files] : dirs) EXPECT_FALSE(rig.dir.Exists("X/" + dir + "/F0")) << dir;
  }
}

}  // namespace
}  // namespace nv
