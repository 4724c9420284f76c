// Runs of the real binary while another program changes the tree under
// them. Each change is made at a fixed point: while the program waits for
// the key of a question (standard input is a pipe the test holds), or
// while strace holds it stopped right after its Nth call of a chosen system
// call. Every test then checks that nothing the change took out of the
// selection was touched: contents, mode and existence.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/data_probe.h"
#include "support/fat_image_tools.h"
#include "support/held_run.h"
#include "support/strace.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// Stops the test (skipped where ptrace is refused) unless the run stopped.
#define ASSERT_STOPPED(run)                                                          \
  do {                                                                               \
    bool stopped_ = (run).WaitForStop();                                             \
    if (!stopped_ && (run).TraceRefused()) GTEST_SKIP() << "ptrace is refused here"; \
    ASSERT_TRUE(stopped_) << "the run never reached the chosen call";                \
  } while (0)

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void Exchange(const std::string& a, const std::string& b) {
  ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
      << std::strerror(errno);
}

// A work directory: the drive C: below it, a log drive L: beside it (on
// the same file system) and room outside the drive.
struct RaceRig {
  TempDir work;
  std::string Drive() const { return work / "drive"; }
  std::string Outside() const { return work / "outside"; }
  std::string Log() const { return ReadBytes(work / "logs/RUN.LOG"); }
  RaceRig() {
    work.MakeDir("drive");
    work.MakeDir("outside");
    work.MakeDir("logs");
  }
  std::string Args(const std::string& switches, const std::string& fileSpec) const {
    return ShellQuote("--drive=C:" + Drive()) + " " + ShellQuote("--drive=L:" + (work / "logs")) +
           " '-GL:\\RUN.LOG' " + switches + " " + ShellQuote(fileSpec);
  }
};

bool CanTrace(std::string& why) {
  if (StraceBinary().empty()) {
    why = "strace is not installed";
    return false;
  }
  return true;
}

constexpr const char* kDirectoryChangedMessage = "Directory changed meanwhile.  Left as it is!";
constexpr const char* kChangedWhileCleanedMessage =
    "File changed while it was cleaned.  Left as it is!";

// A directory moved out of the drive while the walk deletes (or cleans)
// its files. A file to be cleaned is opened, and cut, only through a
// directory proven right then to be reached from the drive's root: the
// ones the move took along stay whole (or, overwritten while they waited
// for their shared sync, neither cut nor deleted). Plain deletes prove the
// directory at least every 64: at most 63 go after the move, then the
// directory is left with the rest. A subdirectory made in it afterwards is
// never reached.
TEST(RaceRuns, ADirectoryMovedOutOfTheDriveIsLeftAtItsNextProof) {
  std::string why;
  if (!CanTrace(why)) GTEST_SKIP() << why;
  for (bool clean : {false, true}) {
    SCOPED_TRACE(clean ? "cleaning" : "deleting");
    RaceRig rig;
    const int files = clean ? 4 : 70;
    for (int i = 0; i < files; ++i) {
      const std::string f = "F" + std::to_string(i) + ".TXT";
      rig.work.WriteFile("drive/A/" + f, "keep " + f);
    }
    rig.work.WriteFile("drive/A/SUB/S.TXT", "keep S");
    HeldRun run(rig.work, rig.Args(clean ? "-S+ -C- -L+" : "-S+ -C-", "C:\\A\\*.*"), "unlinkat", 1);
    ASSERT_STOPPED(run);
    ASSERT_EQ(rename((rig.Drive() + "/A").c_str(), (rig.Outside() + "/A").c_str()), 0);
    rig.work.WriteFile("outside/A/NEW/N.TXT", "made outside");
    run.Continue();
    HeldRun::Result r = run.Finish();

    auto whole = [clean](const std::string& now, const std::string& was) {
      return now == was || (clean && now == std::string(was.size(), '\xFE'));
    };
    int left = 0;
    for (int i = 0; i < files; ++i) {
      const std::string f = "F" + std::to_string(i) + ".TXT";
      const std::string path = rig.Outside() + "/A/" + f;
      if (access(path.c_str(), F_OK) == 0) {
        ++left;
        EXPECT_TRUE(whole(ReadBytes(path), "keep " + f)) << f;
      }
    }
    // One went before the move.
    EXPECT_EQ(left, clean ? files - 1 : files - 64) << r.trace;
    EXPECT_TRUE(whole(rig.work.ReadFile("outside/A/SUB/S.TXT"), "keep S"));
    EXPECT_EQ(rig.work.ReadFile("outside/A/NEW/N.TXT"), "made outside");
    EXPECT_NE(rig.Log().find(kDirectoryChangedMessage), std::string::npos) << rig.Log();
    EXPECT_EQ(r.exit, 6) << r.err;
  }
}

// An ancestor of the directory being deleted is exchanged with a directory
// the selection never named, of the same shape: the walk goes on deleting
// the files its search found through the directory it holds, which moved
// under the other name with them; the files that took the selected names
// are never deleted.
TEST(RaceRuns, AnAncestorExchangedDuringTheWalkTakesNothingOutsideTheSelection) {
  std::string why;
  if (!CanTrace(why)) GTEST_SKIP() << why;
  RaceRig rig;
  for (const char* top : {"A", "KEEP"}) {
    for (const char* f : {"B/C/OLD.TXT", "B/C/X1.TXT", "B/C/X2.TXT"}) {
      rig.work.WriteFile(std::string("drive/") + top + "/" + f, std::string(top) + " " + f);
    }
  }
  HeldRun run(rig.work, rig.Args("-S+ -C-", "C:\\A\\B\\C\\*.*"), "unlinkat", 1);
  ASSERT_STOPPED(run);
  Exchange(rig.Drive() + "/A", rig.Drive() + "/KEEP");
  run.Continue();
  HeldRun::Result r = run.Finish();

  for (const char* f : {"B/C/OLD.TXT", "B/C/X1.TXT", "B/C/X2.TXT"}) {
    // Under KEEP now: what was A's, deleted as selected.
    EXPECT_FALSE(rig.work.Exists(std::string("drive/KEEP/") + f)) << f << r.trace;
    // Under A now: KEEP's, never selected by the walk's search.
    EXPECT_EQ(rig.work.ReadFile(std::string("drive/A/") + f), std::string("KEEP ") + f);
  }
}

// The tree is moved out of the drive while the question before deleting
// waits: the deleting pass finds its directories gone, and enters none of
// them through the directories held from the counting pass.
TEST(RaceRuns, ATreeMovedOutWhileTheQuestionWaitsIsNotEntered) {
  RaceRig rig;
  rig.work.WriteFile("drive/A/B/F.TXT", "keep F");
  rig.work.WriteFile("drive/A/B/C/G.TXT", "keep G");
  rig.work.WriteFile("drive/STAY.TXT", "stay");
  HeldRun run(rig.work, rig.Args("-S+ -C+", "C:\\A\\B\\*.*"));
  ASSERT_TRUE(run.WaitForQuestion());
  ASSERT_EQ(rename((rig.Drive() + "/A").c_str(), (rig.Outside() + "/A").c_str()), 0);
  run.Type("Y");
  HeldRun::Result r = run.Finish();
  EXPECT_EQ(rig.work.ReadFile("outside/A/B/F.TXT"), "keep F") << r.screen;
  EXPECT_EQ(rig.work.ReadFile("outside/A/B/C/G.TXT"), "keep G");
  EXPECT_EQ(rig.work.ReadFile("drive/STAY.TXT"), "stay");
}

// An empty directory exchanged with a noted one while the question waits:
// at removal time the noted name leads to the unselected directory, which
// stays; the directory that holds it then cannot be removed.
TEST(RaceRuns, ANotedDirectoryReplacedWhileTheQuestionWaitsIsNotRemoved) {
  RaceRig rig;
  rig.work.WriteFile("drive/T/OLD.TXT", "old");
  rig.work.MakeDir("drive/T/SUB");
  rig.work.MakeDir("drive/KEEP");
  struct stat keep {};
  ASSERT_EQ(stat((rig.Drive() + "/KEEP").c_str(), &keep), 0);
  HeldRun run(rig.work, rig.Args("-S+ -C+", "C:\\T\\*.*"));
  ASSERT_TRUE(run.WaitForQuestion());
  Exchange(rig.Drive() + "/T/SUB", rig.Drive() + "/KEEP");
  run.Type("Y");
  HeldRun::Result r = run.Finish();
  struct stat now {};
  ASSERT_EQ(stat((rig.Drive() + "/T/SUB").c_str(), &now), 0) << r.screen;
  EXPECT_EQ(now.st_ino, keep.st_ino);
  EXPECT_FALSE(rig.work.Exists("drive/T/OLD.TXT"));
  EXPECT_NE(rig.Log().find("Directory changed meanwhile.  Left as it is!"), std::string::npos)
      << rig.Log();
  EXPECT_EQ(r.exit, 5) << r.err;
}

// While "File is marked as READ ONLY" waits, the name is given to another
// file: the answer is never applied to it, nor is it cleaned or deleted.
struct ReadOnlySwap {
  const char* what;
  std::function<void(RaceRig&)> change;
  // The file that took the name, where it lives now, its bytes and mode.
  const char* other;
  const char* bytes;
  mode_t mode;
};

TEST(RaceRuns, TheReadOnlyAnswerIsNeverAppliedToAnotherFile) {
  const std::vector<ReadOnlySwap> swaps = {
      {"exchanged with an unselected file of the drive",
       [](RaceRig& rig) { Exchange(rig.Drive() + "/R.TXT", rig.Drive() + "/KEEP.DAT"); },
       "drive/R.TXT", "unselected", 0444},
      {"renamed over by a link to a private file outside the drive",
       [](RaceRig& rig) {
         ASSERT_EQ(link((rig.Outside() + "/PRIVATE").c_str(), (rig.Drive() + "/T.TMP").c_str()), 0);
         ASSERT_EQ(rename((rig.Drive() + "/T.TMP").c_str(), (rig.Drive() + "/R.TXT").c_str()), 0);
       },
       "outside/PRIVATE", "private", 0600},
  };
  for (const ReadOnlySwap& swap : swaps) {
    SCOPED_TRACE(swap.what);
    RaceRig rig;
    rig.work.WriteFile("drive/R.TXT", "read-only");
    ASSERT_EQ(chmod((rig.Drive() + "/R.TXT").c_str(), 0444), 0);
    rig.work.WriteFile("drive/KEEP.DAT", "unselected");
    ASSERT_EQ(chmod((rig.Drive() + "/KEEP.DAT").c_str(), 0444), 0);
    rig.work.WriteFile("outside/PRIVATE", "private");
    ASSERT_EQ(chmod((rig.Outside() + "/PRIVATE").c_str(), 0600), 0);
    HeldRun run(rig.work, rig.Args("-C- -L+", "C:\\*.TXT"));
    ASSERT_TRUE(run.WaitForQuestion());
    swap.change(rig);
    run.Type("Y");
    HeldRun::Result r = run.Finish();
    EXPECT_EQ(rig.work.ReadFile(swap.other), swap.bytes) << r.screen;
    EXPECT_EQ(ModeOf(rig.work / swap.other), swap.mode);
    EXPECT_NE(rig.Log().find(kChangedWhileCleanedMessage), std::string::npos) << rig.Log();
  }
}

// While the overwrite runs, another program gives the file a second name
// outside the drive, or saves a new file over its name: the other name
// never ends up empty, the new file is never deleted.
struct OverwriteChange {
  const char* what;
  std::function<void(RaceRig&)> change;
  const char* survivor;       // the file that must stay, relative to the work directory
  size_t survivorSize;        // its length afterwards
  const char* survivorBytes;  // its bytes, where they are known
};

TEST(RaceRuns, AFileChangedDuringTheOverwriteIsNeitherCutNorDeleted) {
  std::string why;
  if (!CanTrace(why)) GTEST_SKIP() << why;
  constexpr size_t kSize = 100000;  // several blocks of the overwrite
  const std::vector<OverwriteChange> changes = {
      {"a hard link made outside the drive",
       [](RaceRig& rig) {
         ASSERT_EQ(link((rig.Drive() + "/DOC.TXT").c_str(), (rig.Outside() + "/OTHER").c_str()), 0);
       },
       "outside/OTHER", kSize, nullptr},
      {"a new file renamed over its name",
       [](RaceRig& rig) {
         rig.work.WriteFile("drive/NEW.TMP", "saved by the editor");
         const std::string saved = rig.Drive() + "/NEW.TMP";
         ASSERT_EQ(rename(saved.c_str(), (rig.Drive() + "/DOC.TXT").c_str()), 0);
       },
       "drive/DOC.TXT", 19, "saved by the editor"},
  };
  for (const OverwriteChange& c : changes) {
    SCOPED_TRACE(c.what);
    RaceRig rig;
    rig.work.WriteFile("drive/DOC.TXT", std::string(kSize, 'd'));
    rig.work.WriteFile("drive/KEEP.DAT", "unselected");
    HeldRun run(rig.work, rig.Args("-C- -L+", "C:\\*.TXT"), "pwrite64", 1);
    ASSERT_STOPPED(run);
    c.change(rig);
    run.Continue();
    HeldRun::Result r = run.Finish();
    const std::string survivor = rig.work / c.survivor;
    struct stat st {};
    ASSERT_EQ(stat(survivor.c_str(), &st), 0) << r.trace;
    EXPECT_EQ(static_cast<size_t>(st.st_size), c.survivorSize);
    if (c.survivorBytes) {
      EXPECT_EQ(ReadBytes(survivor), c.survivorBytes);
    }
    EXPECT_EQ(rig.work.ReadFile("drive/KEEP.DAT"), "unselected");
    EXPECT_NE(rig.Log().find(kChangedWhileCleanedMessage), std::string::npos) << rig.Log();
  }
}

// The log, opened under L: on a directory that C: also reaches, is passed
// over by a deleting walk of C:, which knows it by the file it is.
TEST(RaceRuns, TheOpenLogIsKnownOnEveryDrive) {
  TempDir work;
  work.WriteFile("drive/logs/KEEP.TXT", "");
  work.WriteFile("drive/A.TXT", "a");
  const std::string args = ShellQuote("--drive=C:" + (work / "drive")) + " " +
                           ShellQuote("--drive=L:" + (work / "drive/logs")) +
                           " '-GL:\\RUN.LOG' -S+ -C- 'C:\\*.*'";
  HeldRun run(work, args);
  HeldRun::Result r = run.Finish();
  // (The directory that keeps the log cannot be removed: the run ends there.)
  EXPECT_FALSE(work.Exists("drive/A.TXT"));
  EXPECT_FALSE(work.Exists("drive/logs/KEEP.TXT"));
  ASSERT_TRUE(work.Exists("drive/logs/RUN.LOG")) << r.screen;
  EXPECT_NE(work.ReadFile("drive/logs/RUN.LOG").find("A.TXT"), std::string::npos);
}

// A fake run shows for each name of a hard-linked file what the real run
// does: the real run has deleted the other names by the time it reaches the
// last one, which it then cleans.
TEST(RaceRuns, AFakeRunPreviewsTheLastNameOfALinkedFileAsTheRealRunCleansIt) {
  auto countOf = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  std::string logs[2];
  for (int fake = 1; fake >= 0; --fake) {
    RaceRig rig;
    // A size no file system keeps inline, so the last name can be cleaned.
    rig.work.WriteFile("drive/A1.TXT", std::string(kBeyondInline, 'l'));
    ASSERT_EQ(link((rig.Drive() + "/A1.TXT").c_str(), (rig.Drive() + "/A2.TXT").c_str()), 0);
    ASSERT_EQ(link((rig.Drive() + "/A1.TXT").c_str(), (rig.Drive() + "/A3.TXT").c_str()), 0);
    rig.work.WriteFile("drive/KEEP.DAT", "unselected");
    HeldRun run(rig.work, rig.Args(fake ? "-C- -L+ -F+" : "-C- -L+", "C:\\*.TXT"));
    HeldRun::Result r = run.Finish();
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_EQ(rig.work.ReadFile("drive/KEEP.DAT"), "unselected");
    EXPECT_EQ(rig.work.Exists("drive/A3.TXT"), fake == 1);
    logs[fake] = rig.Log();
  }
  const std::string others = "File has other links.";
  EXPECT_EQ(countOf(logs[0], others), 2u) << logs[0];
  EXPECT_EQ(countOf(logs[1], others), 2u) << logs[1];
}

}  // namespace
}  // namespace nv::test
