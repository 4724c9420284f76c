// The entry eraser on an in-memory console and a temporary host drive.

#include "erase/entry_eraser.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "console/screen_messages.h"
#include "erase/eraser_rig.h"
#include "platform/process/program_exit.h"
#include "support/exit_code.h"

namespace nv {
namespace {

using test::ExitCodeOf;

namespace fs = std::filesystem;
using test::EraserRig;

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// `text` in a field of `width` columns: cut at the right, or filled with
// blanks.
std::string Field(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// The entry line after a normal end: the mark blanked and "100%" over the
// last column of the size field.
std::string DoneLine(const std::string& path, const std::string& sizeField) {
  std::string line = " " + Field(path, 63) + sizeField;
  return line.substr(0, 74) + "100%";
}

// One entry as the walk of a file specification takes it: the entry, then
// the end of that file specification, which finishes the files still
// waiting for their sync.
void EraseAndFinish(Run& run, const std::string& path, bool isDirectory) {
  EraseEntry(run, path, isDirectory);
  FinishWaitingFiles(run);
}

struct ProgressCase {
  size_t size;
  std::vector<std::string> states;
  std::vector<std::string> ops;
  // The status as the eraser leaves it: an overwritten file waits, and
  // finishing it puts the status back as it was.
  const char* status = "Wiping";
};

TEST(EntryEraser, CleansInBlocksWithProgressAfterEveryBlock) {
  const std::vector<ProgressCase> cases = {
      // An empty file has nothing to overwrite: it is deleted at once.
      {0, {"", "100%"}, {"open rw", "close"}, "Deleting"},
      {1, {"", "100%", "", "100%"},
       {"open rw", "seek 0", "write 1", "seek 1", "sync", "seek 0", "truncate", "close"}},
      // The device takes the file in one write; the field shows 100% once
      // for both blocks, as the second does not change it.
      {16385, {"", "100%", "", "100%"},
       {"open rw", "seek 0", "write 16385", "seek 16385", "sync", "seek 0", "truncate", "close"}},
      {131072,
       {"", " 13%", "", " 25%", "", " 38%", "", " 50%", "", " 63%", "", " 75%", "", " 88%", "",
        "100%", "", "100%"},
       {"open rw", "seek 0", "write 131072", "seek 131072", "sync", "seek 0", "truncate",
        "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EraserRig rig;
    rig.run.Settings.Clean = true;
    rig.dir.WriteFile("F.DAT", Pattern(c.size));
    rig.WatchNextEntry();
    EraseAndFinish(rig.run, "C:\\F.DAT", false);

    EXPECT_EQ(rig.progress.states, c.states);
    if (!c.ops.empty()) {
      EXPECT_EQ(rig.blocks.ops, c.ops);
    }
    EXPECT_TRUE(rig.blocks.onlyFillBytes);
    EXPECT_FALSE(rig.dir.Exists("F.DAT"));
    EXPECT_EQ(rig.run.Totals.FilesDeleted, 1);
    EXPECT_EQ(rig.run.Totals.BytesDeleted, static_cast<int64_t>(c.size));
    // The walk's totals come after it.
    EXPECT_EQ(rig.Row(25), c.status);
  }
}

TEST(EntryEraser, ShowsTheFirstPercentagesOfALargeFile) {
  EraserRig rig;
  rig.run.Settings.Clean = true;
  rig.dir.WriteFile("BIG.DAT", Pattern(4194304));
  rig.WatchNextEntry();
  EraseAndFinish(rig.run, "C:\\BIG.DAT", false);
  ASSERT_GE(rig.progress.states.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(rig.progress.states.begin(), rig.progress.states.begin() + 4),
            (std::vector<std::string>{"", "  0%", "", "  1%"}));
  EXPECT_EQ(rig.progress.states.back(), "100%");
}

TEST(EntryEraser, EntryLinesForFilesAndDirectories) {
  EraserRig rig;
  rig.dir.MakeDir("EMPTY");
  rig.dir.WriteFile("DOC.TXT", std::string(1234, 'x'));
  std::string longDir, longDos = "C:";
  for (int i = 0; i < 8; ++i) {
    longDir += "LONGNAME/";
    longDos += "\\LONGNAME";
  }
  rig.dir.WriteFile(longDir + "F.TXT", "1");
  {
    // A sparse file of 10^9 bytes: its grouped size takes 13 characters.
    rig.dir.WriteFile("HUGE.DAT", "");
    fs::resize_file(rig.dir / "HUGE.DAT", 1000000000);
  }

  EraseAndFinish(rig.run, "C:\\EMPTY", true);
  EXPECT_EQ(rig.Row(6), DoneLine("C:\\EMPTY", "<DIR>      "));
  EXPECT_EQ(rig.Row(25), "Removing");
  EXPECT_FALSE(rig.dir.Exists("EMPTY"));
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 1);
  EXPECT_EQ(rig.run.Totals.BytesDeleted, 0);

  EraseAndFinish(rig.run, "C:\\DOC.TXT", false);
  EXPECT_EQ(rig.Row(7), DoneLine("C:\\DOC.TXT", "1,234      "));
  EXPECT_FALSE(rig.dir.Exists("DOC.TXT"));

  EraseAndFinish(rig.run, longDos + "\\F.TXT", false);
  EXPECT_EQ(rig.Row(8), DoneLine(longDos + "\\F.TXT", "1          "));
  EXPECT_FALSE(rig.dir.Exists(longDir + "F.TXT"));

  EraseAndFinish(rig.run, "C:\\HUGE.DAT", false);
  EXPECT_EQ(rig.Row(9), DoneLine("C:\\HUGE.DAT", "1,000,000,0"));
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 4);
  EXPECT_EQ(rig.run.Totals.BytesDeleted, 1000001235);
  // Without cleaning a file is opened and closed, nothing more.
  EXPECT_EQ(rig.blocks.ops, (std::vector<std::string>{"open rw", "close", "open rw", "close",
                                                        "open rw", "close"}));
  EXPECT_EQ(rig.run.Messages.CurrentMessageRow, 9);
  EXPECT_EQ(rig.console.ConsoleColumn(), 2);
}

// A directory's line shows "<DIR>", so without a record of the run its
// removal asks nothing of the drive for a size: removing three costs no more
// status calls than removing one.
TEST(EntryEraser, ADirectoryIsRemovedWithoutASizeSearch) {
  EraserRig rig;
  for (const char* dir : {"D1", "D2", "D3", "D4"}) rig.dir.MakeDir(dir);
  auto statsToRemove = [&rig](std::initializer_list<const char*> dirs) {
    const int before = rig.drive->statCalls;
    for (const char* dir : dirs) EraseAndFinish(rig.run, std::string("C:\\") + dir, true);
    return rig.drive->statCalls - before;
  };
  const int one = statsToRemove({"D1"});
  EXPECT_EQ(statsToRemove({"D2", "D3", "D4"}), one);
  for (const char* dir : {"D1", "D2", "D3", "D4"}) EXPECT_FALSE(rig.dir.Exists(dir)) << dir;
  EXPECT_EQ(rig.Row(9), DoneLine("C:\\D4", "<DIR>      "));
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 4);
}

TEST(EntryEraser, ASizeSearchThatFindsNothingShowsZero) {
  EraserRig rig;
  rig.dir.MakeDir("GONE");
  EraseAndFinish(rig.run, "C:\\GONE", true);
  EXPECT_EQ(rig.Row(6), DoneLine("C:\\GONE", "<DIR>      "));
  // A file the search cannot find fails at its open and ends the program.
  int code = ExitCodeOf([&] { EraseAndFinish(rig.run, "C:\\NONE.TXT", false); });
  EXPECT_EQ(code, dos_error::kFileNotFound);
  EXPECT_EQ(rig.Row(7), ">" + Field("C:\\NONE.TXT", 63) + "0");
}

void MakeReadOnly(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); }
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(EntryEraser, ReadOnlyFileDeclinedStaysMarkedCountedAndIntact) {
  for (bool clean : {false, true}) {
    SCOPED_TRACE(clean);
    EraserRig rig("xn");
    rig.run.Settings.Clean = clean;
    rig.dir.WriteFile("RO.TXT", "keep me");
    MakeReadOnly(rig.dir / "RO.TXT");
    EraseAndFinish(rig.run, "C:\\RO.TXT", false);

    std::string line = ">" + Field("C:\\RO.TXT", 63) + Field("7", 11);
    EXPECT_EQ(rig.Row(6), line.substr(0, 74) + "  0%");
    EXPECT_EQ(rig.Row(7), "File is marked as READ ONLY.  DELETE anyway?  Proceed [Y,N]? : N");
    EXPECT_EQ(rig.run.Messages.CurrentMessageRow, 6);
    EXPECT_EQ(rig.run.Totals.FilesDeleted, 1);
    EXPECT_EQ(rig.run.Totals.BytesDeleted, 0);
    EXPECT_EQ(rig.dir.ReadFile("RO.TXT"), "keep me");
    EXPECT_EQ(ModeOf(rig.dir / "RO.TXT"), 0444u);
    EXPECT_TRUE(rig.blocks.ops.empty());
  }
}

TEST(EntryEraser, ReadOnlyFileAcceptedIsCleanedOnItsOwnRow) {
  EraserRig rig("y");
  rig.run.Settings.Clean = true;
  rig.dir.WriteFile("RO.TXT", Pattern(40000));
  MakeReadOnly(rig.dir / "RO.TXT");
  rig.WatchNextEntry();
  EraseAndFinish(rig.run, "C:\\RO.TXT", false);
  EXPECT_EQ(rig.progress.states,
            (std::vector<std::string>{"", " 41%", "", " 82%", "", "100%", "", "100%"}));
  EXPECT_EQ(rig.Row(7), "File is marked as READ ONLY.  DELETE anyway?  Proceed [Y,N]? : Y");
  EXPECT_EQ(rig.run.Messages.CurrentMessageRow, 6);
  EXPECT_FALSE(rig.dir.Exists("RO.TXT"));
  EXPECT_EQ(rig.run.Totals.BytesDeleted, 40000);
}

TEST(EntryEraser, ReadOnlyOverrideAsksNothing) {
  EraserRig rig;  // no keys: a question would end the run
  rig.run.Settings.DeleteReadOnly = true;
  rig.dir.WriteFile("RO.TXT", "x");
  MakeReadOnly(rig.dir / "RO.TXT");
  EraseAndFinish(rig.run, "C:\\RO.TXT", false);
  EXPECT_FALSE(rig.dir.Exists("RO.TXT"));
  EXPECT_EQ(rig.Row(7), "");
}

// Every call on one entry names it by the same text; the text is taken
// apart once, however many calls the entry needs.
TEST(EntryEraser, AnEntrysPathIsParsedOnce) {
  const struct {
    const char* what;
    bool clean;
    bool readOnly;
    bool isDirectory;
  } kCases[] = {
      {"plain delete", false, false, false},
      {"clean", true, false, false},
      {"read-only file, override on", true, true, false},
      {"directory", false, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EraserRig rig;
    rig.run.Settings.Clean = c.clean;
    rig.run.Settings.DeleteReadOnly = true;
    if (c.isDirectory) {
      rig.dir.MakeDir("SUB/D");
    } else {
      rig.dir.WriteFile("SUB/F.TXT", "data");
      if (c.readOnly) MakeReadOnly(rig.dir / "SUB/F.TXT");
    }
    const uint64_t before = rig.run.disk.PathsParsed();
    EraseEntry(rig.run, c.isDirectory ? "C:\\SUB\\D" : "C:\\SUB\\F.TXT", c.isDirectory);
    EXPECT_EQ(rig.run.disk.PathsParsed() - before, 1u);
    // A cleaned file waits for the sync it shares with the files after it;
    // its check before the cut and its deletion parse nothing again.
    FinishWaitingFiles(rig.run);
    EXPECT_EQ(rig.run.disk.PathsParsed() - before, 1u);
    EXPECT_FALSE(rig.dir.Exists(c.isDirectory ? "SUB/D" : "SUB/F.TXT"));
  }
}

// The same entries erased for real and in fake mode: identical screens and
// totals, and in fake mode a disk left exactly as it was.
TEST(EntryEraser, FakeModeShowsEverythingAndChangesNothing) {
  auto prepare = [](EraserRig& rig, bool fake) {
    rig.run.Settings.Clean = true;
    rig.run.Settings.Fake = fake;
    rig.dir.WriteFile("A.DAT", Pattern(20000));
    rig.dir.WriteFile("RO.DAT", Pattern(300));
    MakeReadOnly(rig.dir / "RO.DAT");
    rig.dir.MakeDir("SUB");
  };
  auto erase = [](EraserRig& rig) {
    EraseAndFinish(rig.run, "C:\\A.DAT", false);
    rig.WatchNextEntry();
    EraseAndFinish(rig.run, "C:\\RO.DAT", false);
    EraseAndFinish(rig.run, "C:\\SUB", true);
  };
  EraserRig real("y"), fake("y");
  prepare(real, false);
  prepare(fake, true);
  erase(real);
  erase(fake);

  EXPECT_EQ(fake.screen.Dump(), real.screen.Dump());
  EXPECT_EQ(fake.progress.states, real.progress.states);
  EXPECT_EQ(fake.run.Totals.FilesDeleted, real.run.Totals.FilesDeleted);
  EXPECT_EQ(fake.run.Totals.BytesDeleted, real.run.Totals.BytesDeleted);
  EXPECT_EQ(real.run.Totals.BytesDeleted, 20300);

  EXPECT_FALSE(real.dir.Exists("A.DAT"));
  EXPECT_FALSE(real.dir.Exists("RO.DAT"));
  EXPECT_FALSE(real.dir.Exists("SUB"));
  EXPECT_EQ(fake.dir.ReadFile("A.DAT"), Pattern(20000));
  EXPECT_EQ(fake.dir.ReadFile("RO.DAT"), Pattern(300));
  EXPECT_EQ(ModeOf(fake.dir / "RO.DAT"), 0444u);
  EXPECT_TRUE(fake.dir.Exists("SUB"));
  // Opened read-only, positioned, closed: never written or cut.
  for (const auto& op : fake.blocks.ops) {
    EXPECT_TRUE(op == "open r" || op.starts_with("seek ") || op == "close") << op;
  }
}

TEST(EntryEraser, AShortBlockWriteEndsTheRunWithDiskError) {
  EraserRig rig;
  rig.run.Settings.Clean = true;
  const std::string original = Pattern(50000);
  rig.dir.WriteFile("FULL.DAT", original);
  rig.blocks.budget = 20000;
  int code = ExitCodeOf([&] { EraseAndFinish(rig.run, "C:\\FULL.DAT", false); });

  EXPECT_EQ(code, 1);
  EXPECT_TRUE(rig.Row(6).ends_with(" 33%")) << rig.Row(6);
  EXPECT_EQ(rig.Row(7), "Disk error");
  EXPECT_EQ(rig.console.ConsoleRow(), 8);
  EXPECT_EQ(rig.console.ConsoleColumn(), 1);
  EXPECT_EQ(rig.output.text, "");
  // Overwritten up to the point where the medium filled, neither cut nor
  // deleted.
  EXPECT_EQ(rig.dir.ReadFile("FULL.DAT"), std::string(20000, '\xFE') + original.substr(20000));
  for (const auto& op : rig.blocks.ops) EXPECT_NE(op, "truncate");
  EXPECT_EQ(rig.run.Totals.BytesDeleted, 50000);
}

// A file whose data a write in place cannot reach is deleted untouched,
// with the message, and noted as not cleaned for the end of the run; fake
// mode shows the same message and notes nothing, as it cleans nothing.
TEST(EntryEraser, AFileOutOfReachIsDeletedUntouchedAndNotedAsNotCleaned) {
  for (bool fake : {false, true}) {
    SCOPED_TRACE(fake);
    EraserRig rig;
    rig.run.Settings.Clean = true;
    rig.run.Settings.Fake = fake;
    rig.blocks.outOfReach = true;
    rig.dir.WriteFile("R.DAT", Pattern(30000));
    EraseEntry(rig.run, "C:\\R.DAT", false);

    EXPECT_EQ(rig.dir.Exists("R.DAT"), fake);
    EXPECT_EQ(rig.blocks.ops, (std::vector<std::string>{fake ? "open r" : "open rw", "close"}));
    EXPECT_EQ(rig.Row(7), "File data cannot be overwritten in place.  Not cleaned, only deleted!");
    ASSERT_EQ(rig.run.Ended.Notes.size(), fake ? 0u : 1u);
    if (!fake) {
      EXPECT_EQ(rig.run.Ended.Notes[0].dosPath, "C:\\R.DAT");
      EXPECT_TRUE(rig.run.Ended.Notes[0].notCleaned);
    }
    EXPECT_EQ(rig.run.Totals.BytesDeleted, 30000);
  }
}

// Each reason a clean cannot be claimed has its message: before the write
// where the file system tells it (the file is then not written), after the
// synced overwrite where the data moved (the file is then cut and deleted
// as asked, never shown at 100%). Each is noted as not cleaned; fake mode
// shows what is known before the write and notes nothing.
TEST(EntryEraser, EachReasonAGivenCleanCannotBeClaimedHasItsMessage) {
  struct Case {
    ReachLimit reach;
    bool moves;
    const char* message;
  };
  const Case cases[] = {
      {ReachLimit::kJournaled, false, "File data goes through the journal.  Not cleaned, only deleted!"},
      {ReachLimit::kCannotTell, false,
       "File system does not show where data lies.  Not cleaned, only deleted!"},
      {ReachLimit::kShared, false, "File data cannot be overwritten in place.  Not cleaned, only deleted!"},
      {ReachLimit::kInReach, true, "File data moved when overwritten.  Not cleaned, only deleted!"},
  };
  for (const Case& c : cases) {
    for (bool fake : {false, true}) {
      SCOPED_TRACE(std::string(c.message) + (fake ? " (fake)" : ""));
      EraserRig rig;
      rig.run.Settings.Clean = true;
      rig.run.Settings.Fake = fake;
      rig.blocks.reach = c.reach;
      rig.blocks.moves = c.moves;
      rig.dir.WriteFile("R.DAT", Pattern(30000));
      EraseAndFinish(rig.run, "C:\\R.DAT", false);

      EXPECT_EQ(rig.dir.Exists("R.DAT"), fake);
      // Known only once the overwrite is on the medium: a fake run cannot
      // tell it.
      const bool said = !(c.moves && fake);
      EXPECT_EQ(rig.Row(7), said ? c.message : "");
      EXPECT_EQ(std::count(rig.blocks.ops.begin(), rig.blocks.ops.end(), "write 30000"),
                c.moves && !fake ? 1 : 0);
      EXPECT_EQ(rig.Row(6).ends_with("100%"), !c.moves || fake) << rig.Row(6);
      ASSERT_EQ(rig.run.Ended.Notes.size(), fake ? 0u : 1u);
      if (!fake) {
        EXPECT_EQ(rig.run.Ended.Notes[0].dosPath, "C:\\R.DAT");
        EXPECT_TRUE(rig.run.Ended.Notes[0].notCleaned);
      }
    }
  }
}

TEST(EntryEraser, AFileWithOtherLinksLosesOnlyThisName) {
  for (bool clean : {true, false}) {
    SCOPED_TRACE(clean);
    EraserRig rig;
    rig.run.Settings.Clean = clean;
    rig.dir.WriteFile("ORIG.DAT", Pattern(30000));
    ASSERT_EQ(link((rig.dir / "ORIG.DAT").c_str(), (rig.dir / "LINK.DAT").c_str()), 0);
    EraseAndFinish(rig.run, "C:\\LINK.DAT", false);

    EXPECT_FALSE(rig.dir.Exists("LINK.DAT"));
    EXPECT_EQ(rig.dir.ReadFile("ORIG.DAT"), Pattern(30000));
    EXPECT_EQ(rig.blocks.ops, (std::vector<std::string>{"open rw", "close"}));
    EXPECT_TRUE(rig.Row(6).starts_with(" C:\\LINK.DAT ")) << rig.Row(6);
    EXPECT_TRUE(rig.Row(6).ends_with("100%")) << rig.Row(6);
    EXPECT_EQ(rig.Row(7),
              clean ? "File has other links.  Not cleaned, only this name deleted!" : "");
    EXPECT_EQ(rig.run.Totals.BytesDeleted, 30000);
  }
}

// A file of `length` bytes holding `fill` in each [start, end) of `data` and
// holes elsewhere; false when the file system here keeps no holes that
// small.
bool WriteSparse(const std::string& path, int64_t length,
                 const std::vector<std::pair<int64_t, int64_t>>& data, char fill) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, length) == 0;
  for (const auto& [start, end] : data) {
    std::string bytes(static_cast<size_t>(end - start), fill);
    ok = ok && pwrite(fd, bytes.data(), bytes.size(), start) == static_cast<ssize_t>(bytes.size());
  }
  ok = ok && fsync(fd) == 0;
  close(fd);
  int64_t dataBytes = 0;
  for (const auto& [start, end] : data) dataBytes += end - start;
  struct stat st {};
  return ok && stat(path.c_str(), &st) == 0 && st.st_blocks * 512 <= dataBytes;
}

struct SparseCase {
  std::vector<std::pair<int64_t, int64_t>> data;
  std::vector<std::string> states;
  std::vector<std::string> ops;
};

TEST(EntryEraser, ASparseFileHasItsDataOverwrittenAndItsHolesPassedAtOnce) {
  const int64_t length = 65536;
  const std::vector<SparseCase> cases = {
      // data, hole, data
      {{{0, 16384}, {49152, 65536}},
       {"", " 25%", "", " 75%", "", "100%", "", "100%"},
       {"open rw", "seek 0", "write 16384", "seek 49152", "write 16384", "seek 65536", "sync",
        "seek 0", "truncate", "close"}},
      // hole, data, hole
      {{{16384, 32768}},
       {"", " 25%", "", " 50%", "", "100%", "", "100%"},
       {"open rw", "seek 16384", "write 16384", "seek 65536", "sync", "seek 0", "truncate",
        "close"}},
      // all hole
      {{}, {"", "100%", "", "100%"},
       {"open rw", "seek 65536", "sync", "seek 0", "truncate", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops.size());
    EraserRig rig;
    rig.run.Settings.Clean = true;
    if (!WriteSparse(rig.dir / "S.DAT", length, c.data, 's')) {
      GTEST_SKIP() << "the temporary directory's file system keeps no 16 KiB holes";
    }
    rig.WatchNextEntry();
    EraseAndFinish(rig.run, "C:\\S.DAT", false);

    EXPECT_EQ(rig.progress.states, c.states);
    EXPECT_EQ(rig.blocks.ops, c.ops);
    EXPECT_FALSE(rig.dir.Exists("S.DAT"));
    EXPECT_EQ(rig.run.Totals.BytesDeleted, length);
    EXPECT_EQ(rig.Row(7), "");
  }
}

// Appends bytes to a file, as another program holding it would.
void Append(const std::string& path, size_t count) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f << std::string(count, 'g');
}

// Sums the bytes of the "write N" entries.
int64_t BytesWritten(const std::vector<std::string>& ops) {
  int64_t sum = 0;
  for (const auto& op : ops) {
    if (op.starts_with("write ")) sum += std::stoll(op.substr(6));
  }
  return sum;
}

TEST(EntryEraser, AFileThatGrowsOnceIsCleanedToItsNewEnd) {
  struct Case {
    int growsAt;  // the length query at which the file has grown
    std::vector<std::string> states;
  };
  const std::vector<Case> cases = {
      // Seen when the overwrite reaches the old end: measured against the
      // new end from then on, and never 100% before the file holds still.
      {0, {"", " 82%", "", " 40%", "", " 73%", "", " 99%", "", "100%"}},
      // Seen only after the sync: another pass, then a sync again.
      {1, {"", " 82%", "", "100%", "", " 73%", "", " 99%", "", "100%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.growsAt);
    EraserRig rig;
    rig.run.Settings.Clean = true;
    rig.dir.WriteFile("G.DAT", Pattern(20000));
    int asked = 0;
    rig.blocks.beforeLength = [&] {
      if (asked++ == c.growsAt) Append(rig.dir / "G.DAT", 30000);
    };
    rig.WatchNextEntry();
    EraseAndFinish(rig.run, "C:\\G.DAT", false);

    EXPECT_EQ(BytesWritten(rig.blocks.ops), 50000);
    EXPECT_TRUE(rig.blocks.onlyFillBytes);
    EXPECT_EQ(rig.progress.states, c.states);
    EXPECT_EQ(rig.blocks.ops.back(), "close");
    EXPECT_EQ(rig.blocks.ops[rig.blocks.ops.size() - 2], "truncate");
    EXPECT_FALSE(rig.dir.Exists("G.DAT"));
    EXPECT_EQ(rig.Row(7), "");
    EXPECT_EQ(rig.run.Totals.BytesDeleted, 20000);
  }
}

// Another program changes the file while the overwrite runs (played at the
// eraser's first length query): it gives it a second name, or saves a new
// file over its name. The cut never reaches the second name, the new file
// is not deleted; the file is left with a message and a note that it was
// not cleaned.
TEST(EntryEraser, AFileChangedDuringTheOverwriteIsLeftWithANote) {
  struct Case {
    const char* what;
    std::function<void(EraserRig&)> change;
    const char* survivor;
    std::string bytes;  // what the survivor holds afterwards
  };
  const std::vector<Case> cases = {
      {"another name",
       [](EraserRig& rig) {
         ASSERT_EQ(link((rig.dir / "F.DAT").c_str(), (rig.dir / "OTHER.DAT").c_str()), 0);
       },
       "OTHER.DAT", std::string(20000, '\xFE')},
      {"a new file under its name",
       [](EraserRig& rig) {
         rig.dir.WriteFile("NEW.TMP", "new");
         ASSERT_EQ(rename((rig.dir / "NEW.TMP").c_str(), (rig.dir / "F.DAT").c_str()), 0);
       },
       "F.DAT", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EraserRig rig;
    rig.run.Settings.Clean = true;
    rig.dir.WriteFile("F.DAT", Pattern(20000));
    bool changed = false;
    rig.blocks.beforeLength = [&] {
      if (!changed) c.change(rig);
      changed = true;
    };
    EraseAndFinish(rig.run, "C:\\F.DAT", false);

    EXPECT_EQ(rig.dir.ReadFile(c.survivor), c.bytes);
    EXPECT_EQ(rig.Row(7), "File changed while it was cleaned.  Left as it is!");
    ASSERT_EQ(rig.run.Ended.Notes.size(), 1u);
    EXPECT_EQ(rig.run.Ended.Notes[0].dosPath, "C:\\F.DAT");
    EXPECT_TRUE(rig.run.Ended.Notes[0].notCleaned);
  }
}

TEST(EntryEraser, AFileThatKeepsGrowingIsNeverShownCleanAndSaysSo) {
  for (bool fake : {false, true}) {
    SCOPED_TRACE(fake);
    EraserRig rig;
    rig.run.Settings.Clean = true;
    rig.run.Settings.Fake = fake;
    rig.dir.WriteFile("G.DAT", Pattern(20000));
    // Longer every time it is asked.
    rig.blocks.beforeLength = [&] { Append(rig.dir / "G.DAT", 1000); };
    rig.WatchNextEntry();
    EraseAndFinish(rig.run, "C:\\G.DAT", false);

    for (const auto& state : rig.progress.states) EXPECT_NE(state, "100%");
    EXPECT_TRUE(rig.Row(6).ends_with(" 99%")) << rig.Row(6);
    EXPECT_EQ(rig.Row(7), "File is still growing.  Not fully cleaned, only deleted!");
    EXPECT_EQ(rig.Row(8), "");
    // Finishing the waiting files puts the status back as it was; the
    // walk's totals come after it.
    EXPECT_EQ(rig.Row(25), "Wiping");
    EXPECT_EQ(rig.dir.Exists("G.DAT"), fake);
    EXPECT_EQ(rig.run.Totals.FilesDeleted, 1);
    EXPECT_EQ(rig.run.Totals.BytesDeleted, 20000);
    if (!fake) {
      EXPECT_TRUE(rig.blocks.onlyFillBytes);
      EXPECT_EQ(rig.blocks.ops[rig.blocks.ops.size() - 2], "truncate");
    }
    // Noted for the end of a real run; a fake run cleans nothing.
    ASSERT_EQ(rig.run.Ended.Notes.size(), fake ? 0u : 1u);
    if (!fake) {
      EXPECT_EQ(rig.run.Ended.Notes[0].dosPath, "C:\\G.DAT");
      EXPECT_TRUE(rig.run.Ended.Notes[0].notCleaned);
    }
  }
}

// Another program writes into the hole of a sparse file behind the
// overwrite, without making it longer: once, and the data it wrote is
// overwritten after the sync, before the cut; at every search, and the file
// is never shown clean and is noted as not cleaned.
TEST(EntryEraser, DataWrittenIntoAHoleBehindTheOverwriteIsOverwrittenToo) {
  // Data, a hole of 224 KiB, data. A file system may count a block as data
  // however little of it was written, so the hole fills a block at a time.
  const int64_t length = 262144, holeStart = 16384, block = 4096;
  for (bool everyTime : {false, true}) {
    SCOPED_TRACE(everyTime ? "filled at every search" : "filled once");
    EraserRig rig;
    rig.run.Settings.Clean = true;
    if (!WriteSparse(rig.dir / "H.DAT", length, {{0, 16384}, {245760, 262144}}, 's')) {
      GTEST_SKIP() << "the temporary directory's file system keeps no 16 KiB holes";
    }
    // After each sync, at the first search, a block more data at the start
    // of what is still a hole.
    int fills = 0, filledAtSync = 0;
    rig.blocks.beforeData = [&](int64_t) {
      if (rig.blocks.syncs == filledAtSync || (!everyTime && fills > 0)) return;
      filledAtSync = rig.blocks.syncs;
      const std::string bytes(block, 'h');
      int fd = open((rig.dir / "H.DAT").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), holeStart + block * fills), block);
      close(fd);
      ++fills;
    };
    rig.WatchNextEntry();
    EraseEntry(rig.run, "C:\\H.DAT", false);
    FinishWaitingFiles(rig.run);

    EXPECT_TRUE(rig.blocks.onlyFillBytes);
    EXPECT_FALSE(rig.dir.Exists("H.DAT"));
    EXPECT_EQ(BytesWritten(rig.blocks.ops), 16384 + 16384 + block * fills);
    if (!everyTime) {
      EXPECT_EQ(fills, 1);
      EXPECT_TRUE(rig.Row(6).ends_with("100%")) << rig.Row(6);
      EXPECT_EQ(rig.Row(7), "");
      EXPECT_TRUE(rig.run.Ended.Notes.empty());
    } else {
      EXPECT_GT(fills, 1);
      EXPECT_TRUE(rig.Row(6).ends_with(" 99%")) << rig.Row(6);
      EXPECT_EQ(rig.Row(7), "File is still growing.  Not fully cleaned, only deleted!");
      ASSERT_EQ(rig.run.Ended.Notes.size(), 1u);
      EXPECT_TRUE(rig.run.Ended.Notes[0].notCleaned);
    }
  }
}

// The entry line of a file that is overwritten and waits for its sync: the
// mark stays and the progress field is empty.
std::string WaitingLine(const std::string& path, const std::string& size) {
  return ">" + Field(path, 63) + size;
}

// Whether the file system under `path` has one sync flush the device for
// the files written out before it (ext4, XFS, tmpfs); elsewhere each file
// is synced on its own.
bool SharesFlushes(const std::string& path) {
  struct statfs fs {};
  if (statfs(path.c_str(), &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == 0xEF53 || type == 0x58465342 || type == 0x01021994;
}

// The row of the message area that the n-th message after the first takes
// (rows 5 to 22; the rig's first entry line is on row 6).
int MessageRow(int n) { return 5 + (1 + n) % 18; }

// Overwritten files wait, marked and still on the disk, for one sync that
// serves them all; a full group, a question and the end of the file
// specification each finish the waiting files, in their order, before
// anything else is shown.
TEST(EntryEraser, OverwrittenFilesWaitForOneSyncAndAQuestionFinishesThemFirst) {
  EraserRig rig("n");
  rig.run.Settings.Clean = true;
  const auto name = [](int i) { return "F" + std::to_string(i) + ".DAT"; };
  for (int i = 0; i < 20; ++i) rig.dir.WriteFile(name(i), Pattern(100));
  rig.dir.WriteFile("RO.DAT", "keep");
  MakeReadOnly(rig.dir / "RO.DAT");

  EraseEntry(rig.run, "C:\\F0.DAT", false);
  EraseEntry(rig.run, "C:\\F1.DAT", false);
  EXPECT_TRUE(rig.dir.Exists("F0.DAT"));
  EXPECT_EQ(rig.dir.ReadFile("F0.DAT"), std::string(100, '\xFE'));
  EXPECT_EQ(rig.Row(6), WaitingLine("C:\\F0.DAT", "100"));
  EXPECT_EQ(rig.Row(7), WaitingLine("C:\\F1.DAT", "100"));
  EXPECT_EQ(std::count(rig.blocks.ops.begin(), rig.blocks.ops.end(), "truncate"), 0);

  // One row fewer than the 18 message rows make a full group: sixteen wait,
  // each still shown waiting, and the seventeenth finishes them, with one
  // sync of the medium for all.
  for (int i = 2; i < 16; ++i) EraseEntry(rig.run, "C:\\" + name(i), false);
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(rig.dir.Exists(name(i))) << i;
    EXPECT_EQ(rig.Row(MessageRow(i)), WaitingLine("C:\\" + name(i), "100")) << i;
  }
  EraseEntry(rig.run, "C:\\F16.DAT", false);
  for (int i = 0; i < 17; ++i) {
    EXPECT_FALSE(rig.dir.Exists(name(i))) << i;
    EXPECT_EQ(rig.Row(MessageRow(i)), DoneLine("C:\\" + name(i), "100        ")) << i;
  }
  const auto syncs = [&] {
    return std::count(rig.blocks.ops.begin(), rig.blocks.ops.end(), "sync medium") +
           std::count(rig.blocks.ops.begin(), rig.blocks.ops.end(), "sync");
  };
  const bool shared = SharesFlushes(rig.dir.path());
  EXPECT_EQ(syncs(), shared ? 1 : 17);
  // Each cut comes after the syncs.
  const auto firstCut = std::find(rig.blocks.ops.begin(), rig.blocks.ops.end(), "truncate");
  const auto lastSync = std::find(rig.blocks.ops.rbegin(), rig.blocks.ops.rend(),
                                  shared ? "sync medium" : "sync");
  ASSERT_NE(lastSync, rig.blocks.ops.rend());
  EXPECT_LT(lastSync.base(), firstCut + 1);

  // Two more wait, on the spare row and on the first file's row; the
  // question of a read-only file finishes them before it shows, and the
  // answer leaves that file alone.
  EraseEntry(rig.run, "C:\\F17.DAT", false);
  EraseEntry(rig.run, "C:\\F18.DAT", false);
  EXPECT_TRUE(rig.dir.Exists("F18.DAT"));
  EraseEntry(rig.run, "C:\\RO.DAT", false);
  EXPECT_FALSE(rig.dir.Exists("F17.DAT"));
  EXPECT_FALSE(rig.dir.Exists("F18.DAT"));
  EXPECT_EQ(rig.Row(MessageRow(17)), DoneLine("C:\\F17.DAT", "100        "));
  EXPECT_EQ(rig.Row(MessageRow(18)), DoneLine("C:\\F18.DAT", "100        "));
  EXPECT_EQ(rig.Row(MessageRow(20)),
            "File is marked as READ ONLY.  DELETE anyway?  Proceed [Y,N]? : N");
  EXPECT_EQ(rig.dir.ReadFile("RO.DAT"), "keep");
  EXPECT_EQ(syncs(), shared ? 2 : 19);

  // The last one waits until the end of the file specification.
  EraseEntry(rig.run, "C:\\F19.DAT", false);
  EXPECT_TRUE(rig.dir.Exists("F19.DAT"));
  FinishWaitingFiles(rig.run);
  EXPECT_FALSE(rig.dir.Exists("F19.DAT"));
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 21);
}

// A symbolic link has nothing to bring to the medium: it is deleted at once,
// without making the group of the overwritten files around it go.
TEST(EntryEraser, ALinkAmongCleanedFilesIsDeletedWithoutMakingTheirGroupGo) {
  EraserRig rig;
  rig.run.Settings.Clean = true;
  if (!SharesFlushes(rig.dir.path())) GTEST_SKIP() << "each file is synced on its own here";
  rig.dir.WriteFile("A.DAT", Pattern(100));
  rig.dir.WriteFile("C.DAT", Pattern(100));
  fs::create_symlink("A.DAT", rig.dir / "L.LNK");
  EraseEntry(rig.run, "C:\\A.DAT", false);
  EraseEntry(rig.run, "C:\\L.LNK", false);
  EraseEntry(rig.run, "C:\\C.DAT", false);
  EXPECT_TRUE(rig.dir.Exists("A.DAT"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(rig.dir / "L.LNK")));
  EXPECT_EQ(rig.Row(6), WaitingLine("C:\\A.DAT", "100"));
  EXPECT_EQ(rig.Row(7), DoneLine("C:\\L.LNK", "0          "));
  EXPECT_EQ(std::count(rig.blocks.ops.begin(), rig.blocks.ops.end(), "truncate"), 0);
  FinishWaitingFiles(rig.run);
  EXPECT_FALSE(rig.dir.Exists("A.DAT"));
  EXPECT_FALSE(rig.dir.Exists("C.DAT"));
}

// A message about to take the row of a waiting file finishes the group
// first: the file's line shows it done ("100%", unmarked) and it is gone
// before the message replaces the line.
TEST(EntryEraser, AMessageAboutToTakeAWaitingFilesRowFinishesItFirst) {
  EraserRig rig;
  rig.run.Settings.Clean = true;
  rig.dir.WriteFile("A.DAT", Pattern(100));
  rig.WatchNextEntry();
  EraseEntry(rig.run, "C:\\A.DAT", false);
  EXPECT_EQ(rig.Row(6), WaitingLine("C:\\A.DAT", "100"));
  // The area's 18 rows: 17 messages take the others, and the file waits on.
  for (int i = 0; i < 17; ++i) ShowMessage(rig.run, "message " + std::to_string(i));
  EXPECT_TRUE(rig.dir.Exists("A.DAT"));
  EXPECT_EQ(rig.Row(6), WaitingLine("C:\\A.DAT", "100"));
  EXPECT_EQ(rig.progress.states.back(), "");
  // The 18th message after the entry line is on its row.
  ShowMessage(rig.run, "message 17");
  EXPECT_FALSE(rig.dir.Exists("A.DAT"));
  EXPECT_EQ(rig.Row(6), "message 17");
  ASSERT_GE(rig.progress.states.size(), 2u);
  EXPECT_EQ(rig.progress.states[rig.progress.states.size() - 2], "100%");
  FinishWaitingFiles(rig.run);
  EXPECT_EQ(rig.Row(6), "message 17");
}

// A failure with a later file ends the run as it would have ended without
// the waiting: the files overwritten before it are gone and shown so.
TEST(EntryEraser, AFailureWithALaterFileFinishesTheWaitingFilesFirst) {
  EraserRig rig;
  rig.run.Settings.Clean = true;
  rig.dir.WriteFile("A.DAT", Pattern(100));
  EraseEntry(rig.run, "C:\\A.DAT", false);
  EXPECT_TRUE(rig.dir.Exists("A.DAT"));
  // The search finds nothing, so the open fails and ends the program.
  EXPECT_EQ(ExitCodeOf([&] { EraseEntry(rig.run, "C:\\NONE.TXT", false); }),
            dos_error::kFileNotFound);
  EXPECT_FALSE(rig.dir.Exists("A.DAT"));
  EXPECT_EQ(rig.Row(6), DoneLine("C:\\A.DAT", "100        "));
  EXPECT_EQ(rig.Row(7), ">" + Field("C:\\NONE.TXT", 63) + "0");
}

}  // namespace
}  // namespace nv
