// Two switches typed as one argument ("-C-F+", as "rm -rf" is typed) are
// refused with exit code 2: on the command line before anything is
// touched, in a parameter file when it is read, nothing after it running.
// Every other switch value keeps its rule.

#include <gtest/gtest.h>

#include <string>

#include "support/headless_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

RunResult RunOn(const TempDir& work, const TempDir& drive, const std::string& args) {
  return RunHeadless(work.path(), NV_BINARY, ShellQuote("--drive=C:" + drive.path()), args,
                     "/dev/null");
}

std::string Refusal(const std::string& token, char letter, const std::string& value) {
  return "norvakel: " + token + ": switch " + letter + " takes + or - (ON or OFF), not \"" + value +
         "\"; give each switch as its own argument\n";
}

TEST(GluedSwitches, TwoSwitchesInOneArgumentTouchNothing) {
  struct Case {
    const char* typed;
    const char* token;  // as the program reads it, upper-cased
    char letter;
    const char* value;
  };
  const Case cases[] = {
      {"-C-F+", "-C-F+", 'C', "-F+"},       {"-S+/L+", "-S+/L+", 'S', "+/L+"},
      {"-c-f+", "-C-F+", 'C', "-F+"},       {"/C-/F+", "/C-/F+", 'C', "-/F+"},
      {"-SON-L+", "-SON-L+", 'S', "ON-L+"}, {"-O+-S+", "-O+-S+", 'O', "+-S+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir work, drive;
    drive.WriteFile("A.TXT", "a");
    // The log switch before it is not applied either: nothing is created.
    RunResult r = RunOn(work, drive, std::string("-GRUN.LOG ") + c.typed + " A.TXT");
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, Refusal(c.token, c.letter, c.value));
    EXPECT_TRUE(drive.Exists("A.TXT"));
    EXPECT_FALSE(drive.Exists("RUN.LOG"));
    EXPECT_EQ(r.screen, "") << "the run never started";
  }
}

// In a parameter file the refusal comes when the token is read: what stood
// before it has run, nothing after it runs, here or on the command line.
TEST(GluedSwitches, InAParameterFileTheRunEndsThere) {
  TempDir work, drive;
  drive.WriteFile("A.TXT", "a");
  drive.WriteFile("B.TXT", "b");
  drive.WriteFile("C.TXT", "c");
  drive.WriteFile("P.PAR", "-C- A.TXT\n-C-F+\nB.TXT\n");
  RunResult r = RunOn(work, drive, "-PP.PAR C.TXT");
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.err, Refusal("-C-F+", 'C', "-F+"));
  EXPECT_FALSE(drive.Exists("A.TXT"));
  EXPECT_TRUE(drive.Exists("B.TXT"));
  EXPECT_TRUE(drive.Exists("C.TXT"));
  EXPECT_NE(r.screen.find("-C-F+: two switches in one argument; nothing after it runs"),
            std::string::npos)
      << r.screen;
}

// A value that names no second switch keeps the rule: anything but + and ON
// turns the switch off ("-C-X" is confirmation off, so A.TXT goes without a
// question), and a file name may hold "-".
TEST(GluedSwitches, OtherValuesKeepTheirRule) {
  struct Case {
    const char* args;
    bool deleted;
  };
  const Case cases[] = {
      {"-C-X A.TXT", true},         {"-C- -FX A.TXT", true},  {"-C- -F+- A.TXT", false},
      {"-C- -F+ -SX A.TXT", false}, {"-C- -S-- A.TXT", true}, {"-C- -GA-F.LOG A.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir work, drive;
    drive.WriteFile("A.TXT", "a");
    RunResult r = RunOn(work, drive, c.args);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(drive.Exists("A.TXT"), !c.deleted);
  }
}

}  // namespace
}  // namespace nv::test
