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
#include <numeric>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "console/screen_messages.h"
#include "erase/eraser_rig.h"
#include "platform/process/program_exit.h"
#include "support/data_probe.h"
#include "support/exit_code.h"
#include "textutil/number_format.h"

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

struct ProgressCase {
  size_t size;
  std::vector<std::string> states;
  std::vector<std::string> ops;
};

TEST(EntryEraser, CleansInBlocksWithProgressAfterEveryBlock) {
  const std::vector<ProgressCase> cases = {
      // An empty file has nothing to overwrite: it is deleted at once.
      {0, {"", "100%"}, {"open rw", "close"}},
      {1,
       {"", "100%", "", "100%"},
       {"open rw", "seek 0", "write 1", "seek 1", "sync", "seek 0", "truncate", "close"}},
      // The first write is one block, the next may be two; the field shows
      // 100% once for both blocks, as the second does not change it.
      {16385,
       {"", "100%", "", "100%"},
       {"open rw", "seek 0", "write 16384", "seek 16384", "write 1", "seek 16385", "sync", "seek 0",
        "truncate", "close"}},
      // On a medium that takes no time the writes double; the progress
      // still moves block by block.
      {131072,
       {"", " 13%", "", " 25%", "", " 38%", "", " 50%", "", " 63%", "", " 75%", "", " 88%", "",
        "100%", "", "100%"},
       {"open rw", "seek 0", "write 16384", "seek 16384", "write 32768", "seek 49152",
        "write 65536", "seek 114688", "write 16384", "seek 131072", "sync", "seek 0", "truncate",
        "close"}},
  };
  std::string inlineRows;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EraserRig rig;
    rig.run.Settings.Clean = true;
    rig.blocks.rule = FlushRule::kFlushEachFile;
    rig.dir.WriteFile("F.DAT", Pattern(c.size));
    // A file this small may be kept inline, where no clean reaches it; its
    // row is left unchecked then, and the test says so.
    if (test::DataIsInline(rig.dir / "F.DAT").value_or(false)) {
      inlineRows += " " + std::to_string(c.size);
      continue;
    }
    rig.WatchNextEntry();
    EraseEntry(rig.run, "C:\\F.DAT", false);

    EXPECT_EQ(rig.progress.states, c.states);
    if (!c.ops.empty()) {
      EXPECT_EQ(rig.blocks.ops, c.ops);
    }
    EXPECT_TRUE(rig.blocks.onlyFillBytes);
    EXPECT_FALSE(rig.dir.Exists("F.DAT"));
    EXPECT_EQ(rig.run.Totals.FilesDeleted, 1);
    EXPECT_EQ(rig.run.Totals.BytesDeleted, static_cast<int64_t>(c.size));
    // The walk's totals come after the status word.
    EXPECT_EQ(rig.Row(25), "Deleting");
  }
  if (!inlineRows.empty())
    GTEST_SKIP() << test::kSmallFilesInline << "; sizes not checked:" << inlineRows;
}

TEST(EntryEraser, ShowsTheFirstPercentagesOfALargeFile) {
  EraserRig rig;
  rig.run.Settings.Clean = true;
  rig.dir.WriteFile("BIG.DAT", Pattern(4194304));
  rig.WatchNextEntry();
  EraseEntry(rig.run, "C:\\BIG.DAT", false);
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

  EraseEntry(rig.run, "C:\\EMPTY", true);
  EXPECT_EQ(rig.Row(6), DoneLine("C:\\EMPTY", "<DIR>      "));
  EXPECT_EQ(rig.Row(25), "Removing");
  EXPECT_FALSE(rig.dir.Exists("EMPTY"));
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 1);
  EXPECT_EQ(rig.run.Totals.BytesDeleted, 0);

  EraseEntry(rig.run, "C:\\DOC.TXT", false);
  EXPECT_EQ(rig.Row(7), DoneLine("C:\\DOC.TXT", "1,234      "));
  EXPECT_FALSE(rig.dir.Exists("DOC.TXT"));

  EraseEntry(rig.run, longDos + "\\F.TXT", false);
  EXPECT_EQ(rig.Row(8), DoneLine(longDos + "\\F.TXT", "1          "));
  EXPECT_FALSE(rig.dir.Exists(longDir + "F.TXT"));

  EraseEntry(rig.run, "C:\\HUGE.DAT", false);
  EXPECT_EQ(rig.Row(9), DoneLine("C:\\HUGE.DAT", "1,000,000,0"));
  EXPECT_EQ(rig.run.Totals.FilesDeleted, 4);
  EXPECT_EQ(rig.run.Totals.BytesDeleted, 1000001235);
  // Without cleaning a file is not even opened.
  EXPECT_TRUE(rig.blocks.ops.empty()) << testing::PrintToString(rig.blocks.ops);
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
    for (const char* dir : dirs) EraseEntry(rig.run, std::string("C:\\") + dir, true);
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
  EraseEntry(rig.run, "C:\\GONE", true);
  EXPECT_EQ(rig.Row(6), DoneLine("C:\\GONE", "<DIR>      "));
  // A file the search cannot find fails at its delete and ends the
  // program; a clean fails at its open, before the done mark.
  int code = ExitCodeOf([&] { EraseEntry(rig.run, "C:\\NONE.TXT", false); });
  EXPECT_EQ(code, dos_error::kFileNotFound);
  EXPECT_EQ(rig.output.text, "Runtime error 002 at EraseFile(C:\\NONE.TXT).\r\n");
  EXPECT_EQ(rig.Row(7), ">" + Field("C:\\NONE.TXT", 63) + "0         100%");
  rig.run.Settings.Clean = true;
  code = ExitCodeOf([&] { EraseEntry(rig.run, "C:\\NONE.TXT", false); });
  EXPECT_EQ(code, dos_error::kFileNotFound);
  EXPECT_EQ(rig.Row(8), ">" + Field("C:\\NONE.TXT", 63) + "0");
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
    EraseEntry(rig.run, "C:\\RO.TXT", false);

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
  EraseEntry(rig.run, "C:\\RO.TXT", false);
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
  EraseEntry(rig.run, "C:\\RO.TXT", false);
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
    EraseEntry(rig.run, "C:\\A.DAT", false);
    rig.WatchNextEntry();
    EraseEntry(rig.run, "C:\\RO.DAT", false);
    EraseEntry(rig.run, "C:\\SUB", true);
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
  int code = ExitCodeOf([&] { EraseEntry(rig.run, "C:\\FULL.DAT", false); });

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
// overwrite was written out where the data moved (the file is then cut and deleted
// as asked, never shown at 100%). Each is noted as not cleaned; fake mode
// shows what is known before the write and notes nothing.
TEST(EntryEraser, EachReasonAGivenCleanCannotBeClaimedHasItsMessage) {
  struct Case {
    ReachLimit reach;
    bool moves;
    const char* message;
  };
  const Case cases[] = {
      {ReachLimit::kJournaled, false,
       "File data goes through the journal.  Not cleaned, only deleted!"},
      {ReachLimit::kCannotTell, false,
       "File system does not show where data lies.  Not cleaned, only deleted!"},
      {ReachLimit::kShared, false,
       "File data cannot be overwritten in place.  Not cleaned, only deleted!"},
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
      EraseEntry(rig.run, "C:\\R.DAT", false);

      EXPECT_EQ(rig.dir.Exists("R.DAT"), fake);
      // Known only once the overwrite is on the medium: a fake run cannot
      // tell it.
      const bool said = !(c.moves && fake);
      EXPECT_EQ(rig.Row(7), said ? c.message : "");
      int64_t written = 0;
      for (const std::string& op : rig.blocks.ops) {
        if (op.starts_with("write ") && op != "write out") written += std::stoll(op.substr(6));
      }
      EXPECT_EQ(written, c.moves && !fake ? 30000 : 0);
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
    EraseEntry(rig.run, "C:\\LINK.DAT", false);

    EXPECT_FALSE(rig.dir.Exists("LINK.DAT"));
    EXPECT_EQ(rig.dir.ReadFile("ORIG.DAT"), Pattern(30000));
    // Opened only to be looked at for cleaning, and closed untouched.
    EXPECT_EQ(rig.blocks.ops,
              clean ? (std::vector<std::string>{"open rw", "close"}) : std::vector<std::string>{});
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
      {{},
       {"", "100%", "", "100%"},
       {"open rw", "seek 65536", "sync", "seek 0", "truncate", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops.size());
    EraserRig rig;
    rig.run.Settings.Clean = true;
    // Each file is flushed on its own, whatever the temporary directory's
    // medium would do: the passes counted here end at a sync.
    rig.blocks.rule = FlushRule::kFlushEachFile;
    if (!WriteSparse(rig.dir / "S.DAT", length, c.data, 's')) {
      GTEST_SKIP() << "the temporary directory's file system keeps no 16 KiB holes";
    }
    rig.WatchNextEntry();
    EraseEntry(rig.run, "C:\\S.DAT", false);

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
    // Each file is flushed on its own, whatever the temporary directory's
    // medium would do: the passes counted here end at a sync.
    rig.blocks.rule = FlushRule::kFlushEachFile;
    rig.dir.WriteFile("G.DAT", Pattern(20000));
    int asked = 0;
    rig.blocks.beforeLength = [&] {
      if (asked++ == c.growsAt) Append(rig.dir / "G.DAT", 30000);
    };
    rig.WatchNextEntry();
    EraseEntry(rig.run, "C:\\G.DAT", false);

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
    EraseEntry(rig.run, "C:\\F.DAT", false);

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
    EraseEntry(rig.run, "C:\\G.DAT", false);

    for (const auto& state : rig.progress.states) EXPECT_NE(state, "100%");
    EXPECT_TRUE(rig.Row(6).ends_with(" 99%")) << rig.Row(6);
    EXPECT_EQ(rig.Row(7), "File is still growing.  Not fully cleaned, only deleted!");
    EXPECT_EQ(rig.Row(8), "");
    // The walk's totals come after the status word.
    EXPECT_EQ(rig.Row(25), "Deleting");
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
    // Each file is flushed on its own, whatever the temporary directory's
    // medium would do: the passes counted here end at a sync.
    rig.blocks.rule = FlushRule::kFlushEachFile;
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

// The ops of one kind in the block log.
int64_t CountOps(const std::vector<std::string>& ops, const std::string& op) {
  return std::count(ops.begin(), ops.end(), op);
}

// The byte counts of the writes in the block log, in order.
std::vector<int64_t> WriteSizes(const std::vector<std::string>& ops) {
  std::vector<int64_t> sizes;
  for (const std::string& op : ops) {
    if (op.starts_with("write ") && op != "write out") sizes.push_back(std::stoll(op.substr(6)));
  }
  return sizes;
}

constexpr FlushRule kBothRules[] = {FlushRule::kJournalOrders, FlushRule::kFlushEachFile};

// Each cleaned file goes through every step before the next entry's line:
// when the call returns it is written out by its rule, cut, closed and
// deleted, and its line shows it done. Where the journal orders the cuts,
// no file is flushed on its own and the drives are synced at most once an
// interval and before the totals; elsewhere each file is flushed.
TEST(EntryEraser, EachCleanedFileIsGoneBeforeTheNextEntryAndFlushedByItsRule) {
  for (FlushRule rule : kBothRules) {
    SCOPED_TRACE(FlushRuleName(rule));
    EraserRig rig;
    rig.run.Settings.Clean = true;
    rig.blocks.rule = rule;
    // A slow medium: every write takes 0.15 s.
    rig.blocks.beforeWrite = [&rig](size_t count) {
      if (count > 0) rig.micros += 150000;
    };
    const auto name = [](int i) { return "F" + std::to_string(i) + ".DAT"; };
    for (int i = 0; i < 10; ++i) rig.dir.WriteFile(name(i), Pattern(test::kBeyondInline + 10 * i));
    std::vector<size_t> syncsAfter;
    for (int i = 0; i < 10; ++i) {
      const size_t opsBefore = rig.blocks.ops.size();
      rig.WatchNextEntry();
      const int row = rig.NextMessageRow();
      EraseEntry(rig.run, "C:\\" + name(i), false);
      EXPECT_FALSE(rig.dir.Exists(name(i))) << i;
      EXPECT_EQ(rig.Row(row),
                DoneLine("C:\\" + name(i), Field(CountText(test::kBeyondInline + 10 * i), 11)));
      // This file's calls, in order: open, its write, its write-out, the
      // cut, the close.
      const std::vector<std::string> own(rig.blocks.ops.begin() + static_cast<long>(opsBefore),
                                         rig.blocks.ops.end());
      const std::string flush = rule == FlushRule::kJournalOrders ? "write out" : "sync";
      const std::vector<std::string> expected = {
          "open rw",
          "seek 0",
          "write " + std::to_string(test::kBeyondInline + 10 * i),
          "seek " + std::to_string(test::kBeyondInline + 10 * i),
          flush,
          "seek 0",
          "truncate",
          "close"};
      std::vector<std::string> ownFiles;
      for (const std::string& op : own) {
        if (op == "sync media") {
          syncsAfter.push_back(static_cast<size_t>(i));
        } else {
          ownFiles.push_back(op);
        }
      }
      EXPECT_EQ(ownFiles, expected) << i;
    }
    if (rule == FlushRule::kJournalOrders) {
      // 0.15 s a file: the first sync once 0.5 s have passed since the
      // first write-out waits for one, after the fifth file; then after the
      // tenth.
      EXPECT_EQ(syncsAfter, (std::vector<size_t>{4, 9}));
      EXPECT_EQ(rig.run.Flush.MediaSyncs(), 2);
    } else {
      EXPECT_TRUE(syncsAfter.empty());
      EXPECT_EQ(rig.run.Flush.MediaSyncs(), 0);
    }
    // One more file, then the totals: what waits is synced before them.
    rig.dir.WriteFile("LAST.DAT", Pattern(test::kBeyondInline));
    EraseEntry(rig.run, "C:\\LAST.DAT", false);
    rig.run.Flush.BeforeTotals(rig.run.disk, nullptr);
    EXPECT_EQ(CountOps(rig.blocks.ops, "sync media"), rule == FlushRule::kJournalOrders ? 3 : 0);
  }
}

// The writes start at one block and double while each takes well under a
// frame, up to 1 MiB; on a medium that takes longer they stay small, so the
// progress moves at least once a frame.
TEST(EntryEraser, WritesGrowWhileTheMediumKeepsUpWithAFrame) {
  struct Case {
    int64_t bytesPerSecond;  // 0: writes take no time
    std::vector<int64_t> firstWrites;
  };
  const int64_t k = 16384;
  const std::vector<Case> cases = {
      {0, {k, 2 * k, 4 * k, 8 * k, 16 * k, 32 * k, 64 * k, 64 * k}},
      // 256 KiB take 13 ms: too long to grow further, short enough to stay.
      {20'000'000, {k, 2 * k, 4 * k, 8 * k, 16 * k, 16 * k, 16 * k}},
      // 2 MB/s: one block takes 8.2 ms, and the percentage moves with it.
      {2'000'000, {k, k, k, k}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytesPerSecond);
    EraserRig rig;
    rig.run.Settings.Clean = true;
    if (c.bytesPerSecond > 0) {
      rig.blocks.beforeWrite = [&rig, &c](size_t count) {
        rig.micros += static_cast<int64_t>(count) * 1'000'000 / c.bytesPerSecond;
      };
    }
    rig.dir.WriteFile("BIG.DAT", Pattern(4194304));
    rig.WatchNextEntry();
    EraseEntry(rig.run, "C:\\BIG.DAT", false);
    const std::vector<int64_t> sizes = WriteSizes(rig.blocks.ops);
    ASSERT_GE(sizes.size(), c.firstWrites.size());
    EXPECT_EQ(std::vector<int64_t>(sizes.begin(),
                                   sizes.begin() + static_cast<long>(c.firstWrites.size())),
              c.firstWrites);
    EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), int64_t{0}), 4194304);
    // Whatever the writes, the field shows every block's percentage.
    std::set<std::string> shown(rig.progress.states.begin(), rig.progress.states.end());
    EXPECT_EQ(shown.size(), 102u);  // "", 0% to 100%
  }
}

// A write that comes up short after 1, 3 or 7 whole blocks of a 128 KiB
// file leaves the share of the whole blocks written on the entry line.
TEST(EntryEraser, AShortWriteShowsTheShareOfTheWholeBlocksWritten) {
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {16384, " 13%"}, {3 * 16384 + 100, " 38%"}, {7 * 16384 + 5000, " 88%"}};
  for (const auto& [budget, shown] : cases) {
    SCOPED_TRACE(budget);
    EraserRig rig;
    rig.run.Settings.Clean = true;
    rig.dir.WriteFile("F.DAT", Pattern(131072));
    rig.blocks.budget = budget;
    EXPECT_EQ(ExitCodeOf([&] { EraseEntry(rig.run, "C:\\F.DAT", false); }), 1);
    EXPECT_TRUE(rig.Row(6).ends_with(shown)) << rig.Row(6);
    EXPECT_EQ(rig.Row(7), "Disk error");
    ASSERT_EQ(rig.run.Ended.Notes.size(), 1u);
    EXPECT_EQ(rig.run.Ended.Notes[0].dosPath, "C:\\F.DAT");
  }
}

// A symbolic link among cleaned files has no data: it is deleted as an
// entry (never opened for writing, nothing written, its line done) between
// the files around it, each of which is gone before the next entry.
TEST(EntryEraser, ALinkAmongCleanedFilesIsDeletedAsAnEntry) {
  EraserRig rig;
  rig.run.Settings.Clean = true;
  rig.dir.WriteFile("A.DAT", Pattern(test::kBeyondInline));
  rig.dir.WriteFile("C.DAT", Pattern(test::kBeyondInline));
  fs::create_symlink("A.DAT", rig.dir / "L.LNK");
  EraseEntry(rig.run, "C:\\A.DAT", false);
  EXPECT_FALSE(rig.dir.Exists("A.DAT"));
  const size_t opsBefore = rig.blocks.ops.size();
  EraseEntry(rig.run, "C:\\L.LNK", false);
  EXPECT_FALSE(fs::exists(fs::symlink_status(rig.dir / "L.LNK")));
  EXPECT_EQ(rig.Row(7), DoneLine("C:\\L.LNK", "0          "));
  for (size_t k = opsBefore; k < rig.blocks.ops.size(); ++k) {
    EXPECT_FALSE(rig.blocks.ops[k].starts_with("write")) << rig.blocks.ops[k];
    EXPECT_NE(rig.blocks.ops[k], "truncate");
  }
  EXPECT_TRUE(rig.dir.Exists("C.DAT"));
  EraseEntry(rig.run, "C:\\C.DAT", false);
  EXPECT_FALSE(rig.dir.Exists("C.DAT"));
  EXPECT_EQ(CountOps(rig.blocks.ops, "truncate"), 2);
  EXPECT_TRUE(rig.run.Ended.Notes.empty());
}

// A stop in the middle of a file (Ctrl-Break, a hang-up) leaves the files
// before it gone, the files after it untouched, and this one partly
// overwritten under its name, which the end notes say with what was
// written.
TEST(EntryEraser, AStopLeavesOnlyTheFileInProgressChanged) {
  for (FlushRule rule : kBothRules) {
    SCOPED_TRACE(FlushRuleName(rule));
    EraserRig rig;
    rig.run.Settings.Clean = true;
    rig.blocks.rule = rule;
    rig.dir.WriteFile("A.DAT", Pattern(test::kBeyondInline));
    rig.dir.WriteFile("B.DAT", Pattern(131072));
    rig.dir.WriteFile("C.DAT", Pattern(test::kBeyondInline));
    int writes = 0;
    // The third write of B: 16 KiB, then 32 KiB went out before it.
    rig.blocks.beforeWrite = [&writes](size_t count) {
      if (count > 0 && ++writes == 4) EndProgram(255);
    };
    EraseEntry(rig.run, "C:\\A.DAT", false);
    EXPECT_EQ(ExitCodeOf([&] { EraseEntry(rig.run, "C:\\B.DAT", false); }), 255);
    EXPECT_FALSE(rig.dir.Exists("A.DAT"));
    EXPECT_EQ(rig.dir.ReadFile("B.DAT"),
              std::string(49152, '\xFE') + Pattern(131072).substr(49152));
    EXPECT_EQ(rig.dir.ReadFile("C.DAT"), Pattern(test::kBeyondInline));
    ASSERT_EQ(rig.run.Ended.Notes.size(), 1u);
    EXPECT_EQ(rig.run.Ended.Notes[0].dosPath, "C:\\B.DAT");
    EXPECT_EQ(rig.run.Ended.Notes[0].text,
              "Cleaning stopped after 49,152 of 131,072 bytes.  File left partly overwritten "
              "under its name!");
  }
}

// A refused delete ends the run at that file, cut to 0 under its name and
// named so in the end notes; the next file is never opened.
TEST(EntryEraser, ARefusedDeleteEndsTheRunBeforeTheNextFileIsTouched) {
  EraserRig rig;
  rig.run.Settings.Clean = true;
  rig.dir.WriteFile("A.DAT", Pattern(test::kBeyondInline));
  rig.dir.WriteFile("B.DAT", Pattern(test::kBeyondInline));
  rig.blocks.beforeErase = [](const DosPath&) { return Status::FromErrno(EPERM); };
  EXPECT_EQ(ExitCodeOf([&] {
              EraseEntry(rig.run, "C:\\A.DAT", false);
              EraseEntry(rig.run, "C:\\B.DAT", false);
            }),
            dos_error::kAccessDenied);
  EXPECT_EQ(rig.output.text, "Runtime error 005 at EraseFile(C:\\A.DAT).\r\n");
  EXPECT_EQ(rig.dir.ReadFile("A.DAT"), "");
  EXPECT_EQ(rig.dir.ReadFile("B.DAT"), Pattern(test::kBeyondInline));
  EXPECT_EQ(CountOps(rig.blocks.ops, "open rw"), 1);
  ASSERT_EQ(rig.run.Ended.Notes.size(), 1u);
  EXPECT_EQ(rig.run.Ended.Notes[0].text,
            "Cleaning stopped after the cut of " + CountText(test::kBeyondInline) +
                " overwritten bytes.  File left empty under its name!");
}
// With a record of the run, an entry's "about" line comes before its cut or
// delete and its outcome after; the outcomes reach the medium with the
// run's periodic sync. A fake run changes nothing and writes no about line.
TEST(EntryEraser, TheRecordSaysWhatIsAboutToBeDoneBeforeTheChange) {
  for (bool fake : {false, true}) {
    SCOPED_TRACE(fake);
    EraserRig rig;
    test::KeptRecords records(&rig.blocks.ops);
    rig.run.recorder = &records;
    rig.run.Settings.Fake = fake;
    rig.blocks.rule = FlushRule::kJournalOrders;
    rig.blocks.beforeErase = [&rig](const DosPath&) {
      rig.blocks.ops.push_back("erase");
      return Status();
    };
    rig.dir.WriteFile("A.DAT", Pattern(test::kBeyondInline));
    rig.dir.WriteFile("B.TXT", "plain");
    rig.run.Settings.Clean = true;
    EraseEntry(rig.run, "C:\\A.DAT", false);
    rig.run.Settings.Clean = false;
    rig.micros += FlushPolicy::kInterval;
    EraseEntry(rig.run, "C:\\B.TXT", false);
    std::vector<std::string> order;
    for (const std::string& op : rig.blocks.ops) {
      if (op.starts_with("record") || op == "truncate" || op == "erase" || op == "sync media")
        order.push_back(op);
    }
    const std::vector<std::string> real = {"record about clean",
                                           "record about on device",
                                           "truncate",
                                           "erase",
                                           "record outcome",
                                           "record about delete",
                                           "record about on device",
                                           "erase",
                                           "record outcome",
                                           "sync media",
                                           "record sync"};
    // The record's own lines still reach the medium.
    const std::vector<std::string> shown = {"record outcome", "record outcome", "sync media",
                                            "record sync"};
    EXPECT_EQ(order, fake ? shown : real);
  }
}

}  // namespace
}  // namespace nv
