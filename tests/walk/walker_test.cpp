// The directory scan and the recursive walk on real temporary trees.

#include "walk/walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/process/program_exit.h"
#include "support/exit_code.h"
#include "support/test_run.h"

namespace nv {
namespace {

// What the recording handler saw: the full path of each entry, and row 24 at
// the moment of each call.
struct Seen {
  std::vector<std::string> paths;
  std::vector<std::string> row24;
  test::TestRun* rig = nullptr;
  bool eraseFiles = false;
};

// The handler that records into `seen`.
EntryHandler RecordInto(Seen& seen) {
  return [&seen](Run& run, const FindRecord& entry, const std::string& dir) {
    seen.paths.push_back(dir + entry.name);
    std::string row = seen.rig->Row(24);
    if (seen.row24.empty() || seen.row24.back() != row) seen.row24.push_back(row);
    if (seen.eraseFiles && (entry.attr & dos_attr::kDirectory) == 0) {
      run.disk.EraseFile(dir + entry.name);
    }
  };
}

class WalkerTest : public ::testing::Test {
 protected:
  WalkerTest() { record.rig = &rig; }

  // C:\X\ holding F0.TXT and the directories A (FA.TXT, A1 with FA1.TXT)
  // and B (FB.TXT).
  void MakeTree() {
    rig.dir.WriteFile("X/F0.TXT", "0");
    rig.dir.WriteFile("X/A/FA.TXT", "a");
    rig.dir.WriteFile("X/A/A1/FA1.TXT", "a1");
    rig.dir.WriteFile("X/B/FB.TXT", "b");
  }

  int Walk(const std::string& dir, const std::string& mask) {
    int error = -1;
    WalkTree(rig.run, dir, mask, dos_attr::kAll, RecordInto(record), error);
    return error;
  }

  test::TestRun rig;
  Seen record;
};

const std::vector<std::string> kTreeOrder = {
    "C:\\X\\.",         "C:\\X\\..",       "C:\\X\\A",         "C:\\X\\B",
    "C:\\X\\F0.TXT",    "C:\\X\\A\\.",     "C:\\X\\A\\..",     "C:\\X\\A\\A1",
    "C:\\X\\A\\FA.TXT", "C:\\X\\A\\A1\\.", "C:\\X\\A\\A1\\..", "C:\\X\\A\\A1\\FA1.TXT",
    "C:\\X\\B\\.",      "C:\\X\\B\\..",    "C:\\X\\B\\FB.TXT",
};

TEST_F(WalkerTest, WalksDepthFirstPreOrderAndShowsTheDirectoryBeingLeft) {
  MakeTree();
  EXPECT_EQ(Walk("C:\\X\\", "*.*"), 0);
  EXPECT_EQ(record.paths, kTreeOrder);
  // Row 24 is empty for the top directory's matches, then names the directory
  // whose subdirectory is entered: X for A, A for A1, X again for B.
  EXPECT_EQ(record.row24, (std::vector<std::string>{"", "C:\\X\\", "C:\\X\\A\\", "C:\\X\\"}));
  EXPECT_EQ(rig.run.Walker.LastShownDir, "C:\\X\\");
}

TEST_F(WalkerTest, MatchesTheMaskAtEveryLevelAndKeepsAnEmptyDirectoryPartRelative) {
  MakeTree();
  rig.dir.WriteFile("X/A/NOTE.DOC", "d");
  EXPECT_EQ(Walk("X\\", "*.TXT"), 0);
  EXPECT_EQ(record.paths, (std::vector<std::string>{"X\\F0.TXT", "X\\A\\FA.TXT",
                                                    "X\\A\\A1\\FA1.TXT", "X\\B\\FB.TXT"}));
  record.paths.clear();
  Walk("", "F*.TXT");
  EXPECT_EQ(record.paths, (std::vector<std::string>{"X\\F0.TXT", "X\\A\\FA.TXT",
                                                    "X\\A\\A1\\FA1.TXT", "X\\B\\FB.TXT"}));
}

TEST_F(WalkerTest, AFlatDirectoryLeavesRow24Alone) {
  rig.dir.WriteFile("FLAT/ONE.TXT", "1");
  rig.dir.MakeDir("FLAT/EMPTY");
  Walk("C:\\FLAT\\", "*.TXT");
  EXPECT_EQ(record.paths, std::vector<std::string>{"C:\\FLAT\\ONE.TXT"});
  // EMPTY is entered from FLAT, so FLAT is shown; EMPTY itself never is.
  EXPECT_EQ(rig.Row(24), "C:\\FLAT\\");
  rig.console.ConsoleGoTo(1, 24);
  rig.console.ConsoleClearToLineEnd();
  rig.dir.WriteFile("NOSUB/TWO.TXT", "2");
  Walk("C:\\NOSUB\\", "*.*");
  EXPECT_EQ(rig.Row(24), "");
}

TEST_F(WalkerTest, TheDirectoryShownLastIsNotShownAgain) {
  rig.dir.MakeDir("X/A");
  rig.dir.MakeDir("X/B");
  Walk("C:\\X\\", "*.*");
  EXPECT_EQ(rig.Row(24), "C:\\X\\");
  rig.console.ConsoleGoTo(1, 24);
  rig.console.ConsoleClearToLineEnd();
  Walk("C:\\X\\", "*.*");
  EXPECT_EQ(rig.Row(24), "");
}

TEST_F(WalkerTest, EntersHiddenDirectoriesOnlyDirectlyBelowTheTop) {
  rig.dir.WriteFile("X/.top/IN1.TXT", "1");
  rig.dir.WriteFile("X/A/.deep/IN2.TXT", "2");
  rig.dir.WriteFile("X/A/.hidden.txt", "h");
  Walk("C:\\X\\", "*.TXT");
  // The hidden directory below the top is walked and the hidden file in A is
  // matched; the hidden directory inside A is never entered.
  ASSERT_EQ(record.paths.size(), 2u) << ::testing::PrintToString(record.paths);
  int inA = 0, inTop = 0;
  for (const auto& p : record.paths) {
    if (p.starts_with("C:\\X\\A\\") && p.ends_with(".TXT")) ++inA;
    if (!p.starts_with("C:\\X\\A\\") && p.ends_with("\\IN1.TXT")) ++inTop;
  }
  EXPECT_EQ(inA, 1) << ::testing::PrintToString(record.paths);
  EXPECT_EQ(inTop, 1) << ::testing::PrintToString(record.paths);
}

TEST_F(WalkerTest, AHandlerThatDeletesEveryFileStillReachesAllOfThem) {
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    std::string name = "F" + std::to_string(100 + i) + ".DAT";
    rig.dir.WriteFile("X/" + name, "x");
    rig.dir.WriteFile("X/SUB/" + name, "y");
  }
  for (int i = 0; i < 30; ++i) expected.push_back("C:\\X\\F" + std::to_string(100 + i) + ".DAT");
  for (int i = 0; i < 30; ++i)
    expected.push_back("C:\\X\\SUB\\F" + std::to_string(100 + i) + ".DAT");
  record.eraseFiles = true;
  Walk("C:\\X\\", "*.DAT");
  EXPECT_EQ(record.paths, expected);
  for (int i = 0; i < 30; ++i) {
    std::string name = "F" + std::to_string(100 + i) + ".DAT";
    EXPECT_FALSE(rig.dir.Exists("X/" + name));
    EXPECT_FALSE(rig.dir.Exists("X/SUB/" + name));
  }
}

TEST_F(WalkerTest, ErrorResultIsTheFirstRealErrorOfTheWalk) {
  MakeTree();
  EXPECT_EQ(Walk("C:\\NOPE\\", "*.*"), dos_error::kPathNotFound);
  EXPECT_TRUE(record.paths.empty());
  // Matching nothing is no error, and an earlier walk's error is not carried.
  EXPECT_EQ(Walk("C:\\X\\", "*.ZZZ"), 0);
  EXPECT_TRUE(record.paths.empty());
  int error = -1;
  ScanDirectory(rig.run, "C:\\X\\*.ZZZ", dos_attr::kAll, RecordInto(record), error);
  EXPECT_EQ(error, dos_error::kNoMoreFiles);
  ScanDirectory(rig.run, "C:\\X\\*.TXT", dos_attr::kAll, RecordInto(record), error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(record.paths, std::vector<std::string>{"C:\\X\\F0.TXT"});
}

// The tree at the root of C: so the subdirectory pass meets A first (a root
// has no "." and ".." entries): the stop question opens on entry A.
class StopQuestionTest : public WalkerTest {
 protected:
  void MakeRootTree() {
    rig.dir.WriteFile("F0.TXT", "0");
    rig.dir.WriteFile("A/FA.TXT", "a");
    rig.dir.WriteFile("B/FB.TXT", "b");
  }
  const std::vector<std::string> kRootOrder = {"C:\\A",    "C:\\B",     "C:\\F0.TXT",
                                               "C:\\A\\.", "C:\\A\\..", "C:\\A\\FA.TXT",
                                               "C:\\B\\.", "C:\\B\\..", "C:\\B\\FB.TXT"};
};

TEST_F(StopQuestionTest, AnswerNGoesOnWithTheSameEntry) {
  MakeRootTree();
  rig.console.ConsoleGoTo(1, 25);
  rig.console.ConsoleWrite("status row");
  rig.Type("x?n");
  Walk("C:\\", "*.*");
  // The whole walk ran, A included, and the question's row is cleared.
  EXPECT_EQ(record.paths, kRootOrder);
  EXPECT_EQ(rig.Row(25), "");
  EXPECT_FALSE(rig.console.ConsoleKeyWaiting());
}

TEST_F(StopQuestionTest, AnswerYEndsTheProgramWithCodeZero) {
  MakeRootTree();
  rig.console.ConsoleGoTo(1, 25);
  rig.console.ConsoleWrite("status row");
  rig.Type("y");
  int code = test::ExitCodeOf([&] { Walk("C:\\", "*.*"); });
  EXPECT_EQ(code, 0);
  // The matches of the top directory ran before the first poll; nothing after.
  EXPECT_EQ(record.paths, (std::vector<std::string>{"C:\\A", "C:\\B", "C:\\F0.TXT"}));
  EXPECT_EQ(rig.Row(25), "Stop searching [Y,N] : Y    Program has been interrupted by user!");
}

TEST_F(StopQuestionTest, EveryEntryOfASubdirectoryPassIsAPoll) {
  // No subdirectory at all: the files met by the subdirectory pass still
  // give the user the chance to stop.
  rig.dir.WriteFile("ONE.TXT", "1");
  rig.Type("y");
  int code = test::ExitCodeOf([&] { Walk("C:\\", "*.*"); });
  EXPECT_EQ(code, 0);
}

TEST_F(StopQuestionTest, ASingleDirectoryScanLeavesTheKeyWaiting) {
  MakeRootTree();
  rig.Type("y");
  int error = -1;
  ScanDirectory(rig.run, "C:\\*.*", dos_attr::kAll, RecordInto(record), error);
  EXPECT_EQ(record.paths, (std::vector<std::string>{"C:\\A", "C:\\B", "C:\\F0.TXT"}));
  EXPECT_TRUE(rig.console.ConsoleKeyWaiting());
}

// A chain of 8-character directories below the root: level n has a path of
// 2 + 9n characters. Level 27 (245) and a last level of 253 characters are
// entered because their own paths fit; within them only the entries whose
// full paths fit 255 characters are handled, the others are named.
TEST_F(WalkerTest, EveryDirectoryWhosePathFitsIsEnteredAndTooLongEntriesAreNamed) {
  std::string host, dos = "C:";
  for (int level = 1; level <= 27; ++level) {
    host += "ABCDEFGH/";
    dos += "\\ABCDEFGH";
    if (level == 26) rig.dir.WriteFile(host + "LEVEL26.TXT", "26");
  }
  rig.dir.WriteFile(host + "F.TXT", "247");       // 245 + 1 + 5 = 251
  rig.dir.WriteFile(host + "LEVEL27.TXT", "27");  // 257
  rig.dir.WriteFile(host + "ABCDEFG/Z", "255");   // 253 + 1 + 1 = 255
  rig.dir.WriteFile(host + "ABCDEFG/ZZ", "256");
  rig.dir.WriteFile(host + "ABCDEFG/ABCDEFGH/DEEP.TXT", "262");
  rig.run.Messages = MessageArea{5, 22, 5};
  rig.console.ConsoleGoTo(1, 1);
  rig.console.ConsoleWrite("top row");
  // The messages go into a log too, where long ones stand whole.
  rig.disk.BindTextFile(rig.run.LogFile, "C:\\WALK.LOG");
  rig.disk.CreateTextForWriting(rig.run.LogFile);

  Walk("C:\\ABCDEFGH\\", "*.*");

  std::vector<std::string> files;
  for (const std::string& p : record.paths) {
    if (!p.ends_with(".") && !p.ends_with("ABCDEFGH") && !p.ends_with("ABCDEFG"))
      files.push_back(p);
  }
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], dos.substr(0, dos.size() - 9) + "\\LEVEL26.TXT");
  EXPECT_EQ(files[1], dos + "\\F.TXT");
  EXPECT_EQ(files[2], dos + "\\ABCDEFG\\Z");
  EXPECT_EQ(files[2].size(), 255u);
  // The "." of the 253-character directory is handed on, so it can be noted.
  EXPECT_NE(std::find(record.paths.begin(), record.paths.end(), dos + "\\ABCDEFG\\."),
            record.paths.end());

  rig.disk.CloseTextFile(rig.run.LogFile);
  // A path longer than a message is shown by its end.
  auto end = [](const std::string& path) { return "..." + path.substr(path.size() - 252); };
  EXPECT_EQ(rig.dir.ReadFile("WALK.LOG"),
            "Path too long, skipped:\r\n" + end(dos + "\\LEVEL27.TXT") + "\r\n" +
                "Path too long, skipped:\r\n" + end(dos + "\\ABCDEFG\\ZZ") + "\r\n" +
                "Path too long, not searched:\r\n" + end(dos + "\\ABCDEFG\\ABCDEFGH") + "\r\n");
  EXPECT_EQ(rig.Row(6), "Path too long, skipped:");
  // A long directory text on row 24 is shown by its end, without wrapping
  // into the status row or scrolling the screen.
  EXPECT_EQ(rig.Row(24).size(), 79u);
  EXPECT_TRUE(rig.Row(24).starts_with("...")) << rig.Row(24);
  EXPECT_TRUE(rig.Row(24).ends_with("\\ABCDEFGH\\")) << rig.Row(24);
  EXPECT_EQ(rig.run.Walker.LastShownDir.size(), 246u);
  EXPECT_EQ(rig.Row(1), "top row");
}

}  // namespace
}  // namespace nv
