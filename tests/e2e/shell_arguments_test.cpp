// The real binary started from bash with real argument lists: each shell
// argument reaches the program as one token, blanks and all, and a
// parameter file written with a Linux editor (LF line ends) is read one
// token per line.

#include <gtest/gtest.h>

#include <string>

#include "support/headless_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// A launcher that runs `before` (shell commands) in `drive`, then norvakel
// there with the arguments it is given, so C: is that directory.
std::string InDrive(const TempDir& drive, const std::string& before = "") {
  return "sh -c " +
         ShellQuote("cd " + ShellQuote(drive.path()) + " && " + before + "exec " + NV_BINARY +
                    " \"$@\"") +
         " sh";
}

// Runs norvakel without a terminal in `drive` as C:, keys from /dev/null.
// `args` is pasted into the shell command line as it stands.
RunResult RunIn(const TempDir& work, const TempDir& drive, const std::string& args) {
  return ProgramRun(work.path()).Program(InDrive(drive)).Args(args).Run();
}

// A file specification holding a blank names no DOS entry: it never reaches
// the file named by its last word, nor the one that blanks cut out of it.
TEST(ShellArguments, AFileSpecificationWithABlankSelectsNothing) {
  TempDir work, drive;
  drive.WriteFile("Old Notes.BAK", "old notes");
  drive.WriteFile("notes.bak", "other notes");
  drive.WriteFile("OLD", "a file named by the first word");
  drive.MakeDir("My Dir");
  drive.WriteFile("My Dir/A.BAK", "in a directory with a blank");
  drive.WriteFile("A.BAK", "named by the last word of the directory part");
  for (const char* fileSpec : {"'Old Notes.BAK'", "'OLD NOTES.BAK'", "'Old Notes*.BAK'",
                               "'My Dir\\A.BAK'", "'My Dir\\*.*'"}) {
    for (const char* switches : {"-C- -L+", "-C- -S+"}) {
      SCOPED_TRACE(std::string(switches) + " " + fileSpec);
      RunResult r = RunIn(work, drive, std::string(switches) + " " + fileSpec);
      EXPECT_EQ(r.exit, 0) << r.screen << r.out << r.err;
      EXPECT_EQ(drive.ReadFile("notes.bak"), "other notes");
      EXPECT_EQ(drive.ReadFile("Old Notes.BAK"), "old notes");
      EXPECT_EQ(drive.ReadFile("OLD"), "a file named by the first word");
      EXPECT_EQ(drive.ReadFile("A.BAK"), "named by the last word of the directory part");
      EXPECT_EQ(drive.ReadFile("My Dir/A.BAK"), "in a directory with a blank");
      EXPECT_NE(r.screen.find("Files deleted 0 "), std::string::npos) << r.screen;
    }
  }
}

// A switch token keeps the switch rules on the whole token: '-F- -C- *.LOG'
// is one F switch whose value is "- -C- *.LOG", never three tokens; since
// that value holds a second switch, the argument is refused, and nothing
// runs.
TEST(ShellArguments, ASwitchWithBlanksIsOneSwitch) {
  TempDir work, drive;
  drive.WriteFile("RUN.LOG", "log");
  RunResult r = RunIn(work, drive, "'-F- -C- *.LOG'");
  EXPECT_EQ(r.exit, 2) << r.screen << r.out << r.err;
  EXPECT_EQ(r.err,
            "norvakel: -F- -C- *.LOG: switch F takes + or - (ON or OFF), not \"- -C- "
            "*.LOG\"; give each switch as its own argument\n");
  EXPECT_TRUE(drive.Exists("RUN.LOG"));
  EXPECT_EQ(r.screen.find("Processing"), std::string::npos) << r.screen;

  // The same words as separate arguments are three tokens.
  r = RunIn(work, drive, "-F- -C- '*.LOG'");
  EXPECT_EQ(r.exit, 0) << r.screen << r.out << r.err;
  EXPECT_FALSE(drive.Exists("RUN.LOG"));
}

// printf writes LF line ends, as every Linux editor does: each line is one
// token, and the file's switches act on its file specifications.
TEST(ShellArguments, AParameterFileWithLineFeedsIsReadOneTokenPerLine) {
  TempDir work, drive;
  for (const char* f : {"A.BAK", "B.BAK", "SUB/C.BAK", "KEEP.TXT"}) drive.WriteFile(f, "data");
  RunResult r =
      RunHeadless(work.path(), InDrive(drive, "printf -- '-C-\\n*.BAK\\n' > JOBS.PAR && "), "",
                  "-PJOBS.PAR", "/dev/null");
  EXPECT_EQ(r.exit, 0) << r.screen << r.out << r.err;
  EXPECT_FALSE(drive.Exists("A.BAK"));
  EXPECT_FALSE(drive.Exists("B.BAK"));
  EXPECT_TRUE(drive.Exists("SUB/C.BAK"));
  EXPECT_TRUE(drive.Exists("KEEP.TXT"));
  EXPECT_TRUE(drive.Exists("JOBS.PAR"));
  EXPECT_NE(r.screen.find("Files deleted 2 "), std::string::npos) << r.screen;
}

}  // namespace
}  // namespace nv::test
