#include "run/process_arguments.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process/program_exit.h"
#include "run/startup.h"
#include "support/exit_code.h"
#include "support/test_run.h"

namespace nv {
namespace {

const std::string kStarted = "Logging started 03/05/2026 at 01:07 PM";

// Runs the whole program; returns its exit code.
int RunToEnd(test::TestRun& t) {
  // RunProgram ends by leaving the program; ExitCodeOf turns that into a return value, so a test
  // can still look at the files and the screen.
  return test::ExitCodeOf([&] { RunProgram(t.run); });
}

// The lines of a log written with CR LF ends.
std::vector<std::string> LogLines(const test::TestRun& t, const std::string& name = "RUN.LOG") {
  std::string text = t.dir.ReadFile(name);
  std::vector<std::string> lines;
  size_t start = 0;
  // start moves past each CR LF, so after the loop it equals the length of the text just when
  // nothing follows the last one. For "a", CR LF, "b" it stops at 3 of 4 and the check below
  // fails, though the lines found are still returned.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "log does not end with CR LF";
  return lines;
}

TEST(ProcessArguments, SwitchForms) {
  struct Case {
    const char* token;
    bool on;
  } cases[] = {
      {"-S", false},  {"-SOFF", false}, {"-S-", false}, {"-SX", false},
      {"-SO", false}, {"-S+", true},    {"-SON", true}, {"-SONLY", true},
      {"/S+", true},  {"-s+", true},    {"/son", true}, {"-S+X", true},
  };
  for (const auto& c : cases) {
    test::TestRun t({c.token});
    StartUp(t.run);
    t.run.Settings.SearchSubdirs = !c.on;
    ProcessArguments(t.run);
    EXPECT_EQ(t.run.Settings.SearchSubdirs, c.on) << c.token;
  }
  test::TestRun t({"-LON", "-O+", "-C-"});
  StartUp(t.run);
  ProcessArguments(t.run);
  EXPECT_TRUE(t.run.Settings.Clean);
  EXPECT_TRUE(t.run.Settings.DeleteReadOnly);
  EXPECT_FALSE(t.run.Settings.Confirm);
  EXPECT_FALSE(t.run.Settings.SearchSubdirs);
  EXPECT_FALSE(t.run.Settings.Fake);
}

TEST(ProcessArguments, UnknownSwitchesChangeNothingAndShowNothing) {
  test::TestRun t({"-X+", "-", "/", "-Z", "-1ON"});
  StartUp(t.run);
  std::string before = t.screen.Dump();
  ProcessArguments(t.run);
  EXPECT_EQ(t.screen.Dump(), before);
  RunSettings fresh;
  EXPECT_EQ(t.run.Settings.Clean, fresh.Clean);
  EXPECT_EQ(t.run.Settings.SearchSubdirs, fresh.SearchSubdirs);
  EXPECT_EQ(t.run.Settings.Confirm, fresh.Confirm);
  EXPECT_EQ(t.run.Settings.DeleteReadOnly, fresh.DeleteReadOnly);
  EXPECT_EQ(t.run.Settings.Fake, fresh.Fake);
}

TEST(ProcessArguments, FakeSwitchMessagesAndIndicator) {
  const std::string on = "FAKE MODE activated.  Files WILL NOT be deleted!";
  const std::string off = "FAKE MODE de-activated.  Files WILL be deleted!";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> messages;  // rows 6 on
    bool indicator;                     // "FAKE MODE" on row 1 at the end
  } cases[] = {
      {{"-F+", "-F+"}, {on, on}, true},
      {{"-F-"}, {}, false},
      {{"-F+", "-F-"}, {on, off}, true},  // drawn before -F-, not after it
      {{"-F+"}, {on}, false},             // the last token: never drawn
      {{"-F+", "-F-", "-S+"}, {on, off}, false},
  };
  for (const auto& c : cases) {
    test::TestRun t(c.args);
    StartUp(t.run);
    ProcessArguments(t.run);
    for (size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_EQ(t.Row(6 + static_cast<int>(i)), c.messages[i]);
    EXPECT_EQ(t.Row(6 + static_cast<int>(c.messages.size())), "");
    std::string row1 = t.Row(1);
    EXPECT_EQ(row1.size() >= 78 && row1.substr(69, 9) == "FAKE MODE", c.indicator) << c.args.back();
  }
}

TEST(ModeSummary, ListsTheActiveModes) {
  test::TestRun t;
  EXPECT_EQ(ModeSummary(t.run), "   /Confirm mode ");
  // The text starts with two blanks and each mode brings its own, hence the double blank before
  // /Delete R/O. The fifth flag adds nothing, as the last case shows.
  t.run.Settings = {true, true, true, true, true, "LOG", "PAR"};
  EXPECT_EQ(ModeSummary(t.run), "   /Clean mode /Search mode /Confirm mode  /Delete R/O ");
  t.run.Settings = {false, false, false, false, true, "", ""};
  EXPECT_EQ(ModeSummary(t.run), "  ");
}

TEST(ProcessArguments, SingleDirectoryQuestionAndAnswers) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string keys;
    std::string question;
    bool deleted;
  } cases[] = {
      {{{"A.TMP", "0123456789"}, {"B.TMP", "x"}},
       "y",
       "About to process 2 files occupying 11 bytes.",
       true},
      {{{"A.TMP", "x"}}, "Y", "About to process 1 files occupying 1 byte.", true},
      {{{"A.TMP", ""}}, "n", "About to process 1 files occupying 0 bytes.", false},
  };
  for (const auto& c : cases) {
    test::TestRun t({"-GRUN.LOG", "*.tmp"}, c.keys);
    for (const auto& [name, bytes] : c.files) t.dir.WriteFile(name, bytes);
    EXPECT_EQ(RunToEnd(t), 0);
    auto log = LogLines(t);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], kStarted);
    EXPECT_EQ(log[1], "Processing *.TMP    /Confirm mode ");
    EXPECT_EQ(log[2], c.question + "  Proceed [Y,N]? : ");
    // After N nothing follows in this mode.
    if (!c.deleted) {
      EXPECT_EQ(log.size(), 3u);
    }
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(t.dir.Exists(name), !c.deleted) << name;
  }
}

TEST(ProcessArguments, SingleDirectoryReportsButNeverRemovesItsDirectory) {
  test::TestRun t({"-GRUN.LOG", "C:\\TEMP\\*.*"}, "y");
  t.dir.WriteFile("TEMP/A.TXT", "abc");
  EXPECT_EQ(RunToEnd(t), 0);
  auto log = LogLines(t);
  ASSERT_GE(log.size(), 4u);
  // The directory is counted in this message because of *.*, though without -S+ it stays.
  EXPECT_EQ(log[2], "You have selected to remove 1 directories!");
  EXPECT_EQ(log[3], "About to process 1 files occupying 3 bytes.  Proceed [Y,N]? : ");
  EXPECT_FALSE(t.dir.Exists("TEMP/A.TXT"));
  EXPECT_TRUE(t.dir.Exists("TEMP"));
}

TEST(ProcessArguments, RecursiveYesRemovesTheTreeDeclinedKeepsIt) {
  for (std::string key : {"y", "n"}) {
    test::TestRun t({"-GRUN.LOG", "-S+", "C:\\TEMP\\*.*"}, key);
    t.AnswerOnlyWhenAsked();  // the answer is typed once the question is asked
    t.dir.WriteFile("TEMP/A.TXT", "abc");
    t.dir.WriteFile("TEMP/SUB/B.TXT", "de");
    t.dir.WriteFile("TEMP/SUB/DEEP/C.TXT", "f");
    EXPECT_EQ(RunToEnd(t), 0);
    auto log = LogLines(t);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[1], "Processing C:\\TEMP\\*.*    /Search mode /Confirm mode ");
    EXPECT_EQ(log[2], "You have selected to remove 3 directories!");
    EXPECT_EQ(log[3], "About to process 3 files occupying 6 bytes.  Proceed [Y,N]? : ");
    if (key == "y") {
      EXPECT_FALSE(t.dir.Exists("TEMP"));
      // Directories are counted with the files: 3 files and 3 directories make 6, while the bytes
      // are 3 + 2 + 1.
      EXPECT_EQ(t.Row(25), "Norvakel finished                Files deleted 6     bytes deleted 6");
    } else {
      EXPECT_EQ(log.back(), "Files will not be removed!");
      EXPECT_TRUE(t.dir.Exists("TEMP/SUB/DEEP/C.TXT"));
    }
  }
}

TEST(ProcessArguments, RecursiveDirectoriesWithoutFiles) {
  // With confirmation: nothing found, so nothing asked and nothing removed.
  test::TestRun t({"-GRUN.LOG", "-S+", "C:\\TEMP\\*.*"});
  t.dir.MakeDir("TEMP/SUB/DEEP");
  EXPECT_EQ(RunToEnd(t), 0);
  // The start line and the Processing line; a question would be a third.
  EXPECT_EQ(LogLines(t).size(), 2u);
  EXPECT_TRUE(t.dir.Exists("TEMP/SUB/DEEP"));
  // Without it the noted directories go, deepest first.
  test::TestRun u({"-S+", "-C-", "C:\\TEMP\\*.*"});
  u.dir.MakeDir("TEMP/SUB/DEEP");
  EXPECT_EQ(RunToEnd(u), 0);
  EXPECT_FALSE(u.dir.Exists("TEMP"));
  EXPECT_EQ(u.run.Totals.FilesDeleted, 3);
}

TEST(ProcessArguments, FakeModeRemovesNothing) {
  test::TestRun t({"-F+", "-S+", "-C-", "C:\\TEMP\\*.*"});
  t.dir.WriteFile("TEMP/SUB/B.TXT", "de");
  EXPECT_EQ(RunToEnd(t), 0);
  EXPECT_EQ(t.dir.ReadFile("TEMP/SUB/B.TXT"), "de");
  // Counted as if it were done: the file, SUB and TEMP.
  EXPECT_EQ(t.run.Totals.FilesDeleted, 3);
}

TEST(ProcessArguments, EachFileSpecificationRemovesOnlyItsOwnDirectories) {
  // Were the noted list kept, the second file specification would try to remove
  // C:\A again and end the run.
  test::TestRun t({"-S+", "-C-", "C:\\A\\*.*", "C:\\B\\*.TXT"});
  t.dir.WriteFile("A/X.TXT", "1");
  t.dir.WriteFile("B/Y.TXT", "2");
  EXPECT_EQ(RunToEnd(t), 0);
  EXPECT_FALSE(t.dir.Exists("A"));
  EXPECT_TRUE(t.dir.Exists("B"));
  EXPECT_FALSE(t.dir.Exists("B/Y.TXT"));
}

TEST(ProcessArguments, AFailedRemovalEndsTheRun) {
  // The log inside the tree is passed over, so its directory cannot go.
  test::TestRun t({"-GC:\\TEMP\\RUN.LOG", "-S+", "-C-", "C:\\TEMP\\*.*", "C:\\LATER.TXT"});
  t.dir.WriteFile("TEMP/A.TXT", "a");
  t.dir.WriteFile("TEMP/SUB/B.TXT", "b");
  t.dir.WriteFile("LATER.TXT", "kept");
  EXPECT_EQ(RunToEnd(t), 5);
  EXPECT_FALSE(t.dir.Exists("TEMP/SUB"));  // removed before the failure
  EXPECT_TRUE(t.dir.Exists("TEMP/RUN.LOG"));
  EXPECT_TRUE(t.dir.Exists("LATER.TXT"));  // the run ended before it
  EXPECT_NE(t.output.text.find("Runtime error 005 at "), std::string::npos);
  EXPECT_EQ(t.Row(25).find("Norvakel finished"), std::string::npos);
}

TEST(ProcessArguments, ParameterFileTokensIncludingAnEmptyOne) {
  test::TestRun t({"-GRUN.LOG", "-PLIST.PAR", "*.OLD"}, "y");
  // The blank before CR LF makes a third, empty token, which is handled as a file specification
  // and deletes nothing. -C- from the file still holds for *.OLD on the command line, so nothing
  // is asked and the y is not needed.
  t.dir.WriteFile("LIST.PAR", "-c- *.bak \r\n");
  t.dir.WriteFile("X.BAK", "12");
  t.dir.WriteFile("Y.OLD", "3");
  EXPECT_EQ(RunToEnd(t), 0);
  auto log = LogLines(t);
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[1], "Parameter file LIST.PAR opened.");
  EXPECT_EQ(log[2], "Processing *.BAK   ");
  EXPECT_EQ(log[3].substr(0, 7), ">X.BAK ");
  EXPECT_EQ(log[4], "Processing    ");  // the empty token after the blank
  EXPECT_EQ(log[5], "Processing *.OLD   ");
  EXPECT_EQ(log[6].substr(0, 7), ">Y.OLD ");
  EXPECT_FALSE(t.dir.Exists("X.BAK"));
  EXPECT_FALSE(t.dir.Exists("Y.OLD"));
}

TEST(ProcessArguments, AnOverlongTokenIsNeverCutIntoAnotherName) {
  // 252 characters of ".\" lead to the root; what follows them makes the
  // token longer than 255. Its first 255 characters would name FOO.
  const std::string dots = [] {
    std::string s;
    for (int i = 0; i < 126; ++i) s += ".\\";
    return s;
  }();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string paramFile;  // L.PAR, when not empty
    // An overlong log name ends the run with 3; with an overlong file specification the run still
    // ends with 0.
    int code;
  } cases[] = {
      {"single directory", {"-C-", dots + "FOOBAR.TXT"}, "", 0},
      {"recursive", {"-C-", "-S+", dots + "FOOBAR.TXT"}, "", 0},
      {"from a parameter file", {"-PL.PAR"}, "-C- " + dots + "FOOBAR.TXT\r\n", 0},
      {"log file name", {"-G" + dots + "FOOBAR.LOG"}, "", 3},
  };
  for (const auto& c : cases) {
    test::TestRun t(c.args);
    t.dir.WriteFile("FOO", "keep");
    if (!c.paramFile.empty()) t.dir.WriteFile("L.PAR", c.paramFile);
    EXPECT_EQ(RunToEnd(t), c.code) << c.what;
    EXPECT_EQ(t.dir.ReadFile("FOO"), "keep") << c.what;
    // F is what a cut of the whole -G token to 255 characters would name: 2 + 252 + 1.
    EXPECT_FALSE(t.dir.Exists("F")) << c.what;
  }
}

TEST(ProcessArguments, TheOpenLogReadAsAParameterFileEnds) {
  // Every token read from the log adds a longer line to it; were the log
  // read on as it grows, the run would never end. It is read as it was when
  // it was opened. The run goes in a child process, so a loop cannot hang
  // the tests.
  test::TestRun t({"-C-", "-GRUN.LOG", "-PRUN.LOG", "*.ZZZ"});
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A child still running after 10 seconds is killed by SIGALRM, which makes WIFEXITED false
    // below.
    alarm(10);
    // _exit runs no destructors, so the child's copy of t is not torn down and the log is left for
    // the parent to read. The parent's own t stays as it was before the run, so the test can judge
    // by the exit status and the files alone.
    _exit(RunToEnd(t));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the run did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> expected = {kStarted, "Parameter file RUN.LOG opened."};
  // The first six tokens are the start line, which is all the log held when it was opened; the
  // line about the opening came later and is not read. *.ZZZ is from the command line. No mode is
  // on, which leaves three blanks.
  for (std::string token : {"LOGGING", "STARTED", "03/05/2026", "AT", "01:07", "PM", "*.ZZZ"})
    expected.push_back("Processing " + token + "   ");
  EXPECT_EQ(LogLines(t), expected);
}

}  // namespace
}  // namespace nv
