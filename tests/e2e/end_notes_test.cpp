// What a run was asked for and did not do reaches standard error when the
// run ends, one "norvakel: ..." line each, with the DOS path and the host
// path; a run that left a selected file uncleaned ends with code 6.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/data_probe.h"
#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

RunResult RunOn(const TempDir& work, const TempDir& drive, const std::string& args,
                const std::string& launcher = NV_BINARY, const std::string& input = "/dev/null") {
  return ProgramRun(work.path())
      .Program(launcher)
      .Drive('C', drive.path())
      .Args(args)
      .Input(input)
      .Run();
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each argument below selects nothing or changes less than it seems to;
// today each passes without a word. The file that a working run would take
// stays, and standard error names the argument.
TEST(EndNotes, ArgumentsThatDoNothingAreNamedOnStandardError) {
  struct Case {
    const char* args;
    std::string expected;
  };
  TempDir drive;
  drive.WriteFile("OLD/A.BAK", "keep");
  const std::string root = drive.path();
  const Case cases[] = {
      {"'D:\\*.BAK'", "norvakel: D:\\*.BAK: drive D: is not mounted"},
      {"'C:\\NOPE\\*.BAK'",
       "norvakel: C:\\NOPE\\*.BAK (" + root + "/NOPE/*.BAK): directory does not exist"},
      {"'C:\\OLD\\*.BACKUP'",
       "norvakel: C:\\OLD\\*.BACKUP (" + root + "/OLD/*.BACKUP): no valid DOS name or mask"},
      {"'/tmp/x/*.*'",
       "norvakel: /TMP/X/*.*: unknown switch /T; ignored (a Linux path is read "
       "as a switch: DOS paths use '\\'"},
      {"'C:\\OLD\\Old A.BAK'",
       "norvakel: C:\\OLD\\OLD A.BAK (" + root + "/OLD/OLD A.BAK): no valid DOS name or mask"},
      {"-h", "norvakel: -H: unknown switch -H; ignored"},
      {"-Q+", "norvakel: -Q+: unknown switch -Q; ignored"},
      {"-L", "norvakel: -L: switch -L has no value and turns L off"},
      {"'/sbin/x/*.*'",
       "norvakel: /SBIN/X/*.*: read as the switch /S (a Linux path is read as "
       "a switch: DOS paths use '\\'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir work;
    RunResult r = RunOn(work, drive, std::string("-C- -S+ ") + c.args);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Has(r.err, c.expected)) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_TRUE(drive.Exists("OLD/A.BAK"));
  }
  // Working arguments leave standard error empty.
  TempDir work;
  RunResult fine = RunOn(work, drive, "-C- -F+ -L+ 'C:\\OLD\\*.BAK'");
  EXPECT_EQ(fine.exit, 0);
  EXPECT_EQ(fine.err, "");
}

// "-S -L": both switches turn off, so the delete is shallow and uncleaned;
// both are named.
TEST(EndNotes, SwitchesWithoutValuesAreEachNamed) {
  TempDir drive, work;
  drive.WriteFile("OLD/A.BAK", "keep");
  RunResult r = RunOn(work, drive, "-C- -F+ -S -L 'C:\\OLD\\*.BAK'");
  EXPECT_TRUE(Has(r.err, "norvakel: -S: switch -S has no value and turns S off")) << r.err;
  EXPECT_TRUE(Has(r.err, "norvakel: -L: switch -L has no value and turns L off")) << r.err;
}

// As an ordinary user a directory without read permission cannot be
// searched: the walk names it on the screen, in the log and on standard
// error, and goes on with the rest.
TEST(EndNotes, AnUnreadableDirectoryIsNamedOnScreenInTheLogAndOnStandardError) {
  if (const std::string why = WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  TempDir drive, work;
  drive.WriteFile("TREE/OPEN/A.BAK", "a");
  drive.WriteFile("TREE/SHUT/B.BAK", "b");
  drive.WriteFile("TREE/LIST/C.BAK", "c");  // may be listed, not searched
  ASSERT_EQ(chmod(drive.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod((drive / "TREE").c_str(), 0777), 0);
  ASSERT_EQ(chmod((drive / "TREE/OPEN").c_str(), 0777), 0);
  ASSERT_EQ(chmod((drive / "TREE/OPEN/A.BAK").c_str(), 0666), 0);
  ASSERT_EQ(chmod((drive / "TREE/SHUT").c_str(), 0), 0);
  ASSERT_EQ(chmod((drive / "TREE/LIST").c_str(), 0444), 0);
  ASSERT_EQ(chmod(work.path().c_str(), 0777), 0);

  RunResult r = RunOn(work, drive, "-C- -S+ '-GC:\\RUN.LOG' 'C:\\TREE\\*.BAK'",
                      std::string(kAsNobody) + " " + NV_BINARY);
  chmod((drive / "TREE/SHUT").c_str(), 0755);
  chmod((drive / "TREE/LIST").c_str(), 0755);
  // A directory left unsearched ends the run with code 6.
  EXPECT_EQ(r.exit, 6) << r.err;
  EXPECT_FALSE(drive.Exists("TREE/OPEN/A.BAK"));
  EXPECT_TRUE(drive.Exists("TREE/SHUT/B.BAK"));
  EXPECT_TRUE(drive.Exists("TREE/LIST/C.BAK"));
  EXPECT_TRUE(Has(r.screen, "Directory cannot be read, not searched:\nC:\\TREE\\SHUT\n"))
      << r.screen;
  EXPECT_TRUE(Has(drive.ReadFile("RUN.LOG"),
                  "Directory cannot be read, not searched:\r\nC:\\TREE\\SHUT\r\n"))
      << drive.ReadFile("RUN.LOG");
  EXPECT_EQ(r.err, "norvakel: C:\\TREE\\LIST (" + drive.path() +
                       "/TREE/LIST): Directory cannot be read, not searched\n"
                       "norvakel: C:\\TREE\\SHUT (" +
                       drive.path() + "/TREE/SHUT): Directory cannot be read, not searched\n");
}

// A hard-linked file is deleted by this name but not cleaned: the line
// names its DOS path and its host name, and the run ends with code 6.
TEST(EndNotes, AFileLeftUncleanedIsNamedAndEndsTheRunWithCodeSix) {
  TempDir drive, work;
  drive.WriteFile("OLD/Report notes.bak", "private");
  ASSERT_EQ(link((drive / "OLD/Report notes.bak").c_str(), (drive / "keep.txt").c_str()), 0);
  RunResult list = RunHeadless(work.path(), NV_BINARY, ShellQuote("--drive=C:" + drive.path()),
                               "--list='C:\\OLD\\*.*'", "/dev/null");
  const size_t named = list.out.find("  Report notes.bak");
  ASSERT_NE(named, std::string::npos) << list.out;
  const size_t at = list.out.rfind('\n', named) + 1;
  const std::string alias = list.out.substr(at, list.out.find(' ', at) - at);

  RunResult r = RunOn(work, drive, "-C- -L+ 'C:\\OLD\\*.BAK'");
  EXPECT_EQ(r.exit, 6) << r.err;
  EXPECT_EQ(r.err, "norvakel: C:\\OLD\\" + alias + " (" + drive.path() +
                       "/OLD/Report notes.bak): File has other links.  Not cleaned, only this "
                       "name deleted!\n");
  EXPECT_FALSE(drive.Exists("OLD/Report notes.bak"));
  EXPECT_EQ(drive.ReadFile("keep.txt"), "private");

  // Both names of a file selected: the last one is cleaned, so the file is,
  // and nothing is left undone (a size no file system keeps inline).
  drive.WriteFile("BOTH/A.BAK", std::string(kBeyondInline, 'b'));
  ASSERT_EQ(link((drive / "BOTH/A.BAK").c_str(), (drive / "BOTH/B.BAK").c_str()), 0);
  RunResult both = RunOn(work, drive, "-C- -L+ 'C:\\BOTH\\*.BAK'");
  EXPECT_EQ(both.exit, 0) << both.err;
  EXPECT_EQ(both.err, "");
  EXPECT_FALSE(drive.Exists("BOTH/A.BAK") || drive.Exists("BOTH/B.BAK"));

  // The same run without cleaning leaves nothing undone.
  drive.WriteFile("OLD/B.BAK", "b");
  ASSERT_EQ(link((drive / "OLD/B.BAK").c_str(), (drive / "keep2.txt").c_str()), 0);
  RunResult plain = RunOn(work, drive, "-C- 'C:\\OLD\\*.BAK'");
  EXPECT_EQ(plain.exit, 0);
  EXPECT_EQ(plain.err, "");
}

// On a FAT image the host path is the image file and the long-name path.
TEST(EndNotes, TheHostPathOnAFatImageIsTheImageAndTheLongNames) {
  TempDir work;
  const std::string image = work / "disk.img";
  MakeImage(image, 16);
  ASSERT_EQ(Mtools("mmd", image, "'::Old Notes'").status, 0);
  RunResult r = RunHeadless(work.path(), NV_BINARY, ShellQuote("--drive=A:" + image),
                            "-C- 'A:\\OLDNOT~1\\NONE\\*.BAK'", "/dev/null");
  EXPECT_TRUE(Has(r.err, "norvakel: A:\\OLDNOT~1\\NONE\\*.BAK (" + image +
                             ":\\Old Notes\\NONE\\*.BAK): directory does not exist"))
      << r.err;
}

// Without a terminal and with no key input left, a question cannot be
// answered: the run stops there, as before, and standard error says which
// question went unanswered and about what.
TEST(EndNotes, AQuestionWithoutAnAnswerIsNamed) {
  struct Case {
    const char* args;
    std::string expected;
  };
  TempDir drive;
  drive.WriteFile("OLD/A.BAK", "a");
  drive.WriteFile("RUN.LOG", "yesterday");
  const Case cases[] = {
      {"'C:\\OLD\\*.BAK'", "norvakel: C:\\OLD\\*.BAK (" + drive.path() +
                               "/OLD/*.BAK): no answer to \"About to process 1 files"},
      {"-C- '-GC:\\RUN.LOG' 'C:\\OLD\\*.BAK'",
       "norvakel: C:\\RUN.LOG (" + drive.path() +
           "/RUN.LOG): no answer to \"C:\\RUN.LOG exists.  Overwrite?\": the key input ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir work;
    RunResult r = RunOn(work, drive, c.args);
    EXPECT_EQ(r.exit, 255);
    EXPECT_TRUE(Has(r.err, c.expected)) << r.err;
    EXPECT_TRUE(drive.Exists("OLD/A.BAK"));
  }
  // A key typed ahead opens the stop question of a recursive run; then the
  // keys end.
  TempDir stop;
  stop.WriteFile("keys", "x");
  RunResult stopped = RunOn(stop, drive, "-C- -S+ 'C:\\*.TMP'", NV_BINARY, stop / "keys");
  EXPECT_EQ(stopped.exit, 255);
  EXPECT_TRUE(Has(stopped.err, "no answer to \"Stop searching\": the key input ended"))
      << stopped.err;

  TempDir work;
  drive.WriteFile("OLD/R.BAK", "r");
  ASSERT_EQ(chmod((drive / "OLD/R.BAK").c_str(), 0444), 0);
  RunResult r = RunOn(work, drive, "-C- 'C:\\OLD\\R.BAK'");
  EXPECT_TRUE(Has(r.err, "norvakel: C:\\OLD\\R.BAK (" + drive.path() +
                             "/OLD/R.BAK): no answer to \"File is marked as READ ONLY."))
      << r.err;
}

// A clean stopped in the middle of a file (a hang-up, or a write that
// fails) leaves that file under its name, partly overwritten: the line
// names it. strace stops the run at its second block write, whatever form
// of positioned write it takes.
TEST(EndNotes, AFileThatAStopLeftPartlyOverwrittenIsNamed) {
  struct Case {
    const char* inject;
    int exit;
  };
  const Case cases[] = {{"signal=SIGHUP", 255}, {"error=EIO", 162}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inject);
    TempDir drive, work;
    drive.WriteFile("BIG.BIN", std::string(4 << 20, 'x'));
    const std::string writes = "pwrite64,pwritev,pwritev2";
    const std::string launcher = "env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " +
                                 ShellQuote(work / "trace") + " -e trace=" + writes +
                                 " -e inject=" + writes + ":" + c.inject + ":when=2 " + NV_BINARY;
    RunResult r = RunOn(work, drive, "-C- -L+ 'C:\\BIG.BIN'", launcher);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    EXPECT_TRUE(drive.Exists("BIG.BIN"));
    EXPECT_TRUE(
        Has(r.err, "norvakel: C:\\BIG.BIN (" + drive.path() + "/BIG.BIN): Cleaning stopped after "))
        << r.err;
    EXPECT_TRUE(Has(r.err, " of 4,194,304 bytes.  File left partly overwritten under its name!\n"))
        << r.err;
  }
}

}  // namespace
}  // namespace nv::test
