#include "run/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/program_exit.h"
#include "support/exit_code.h"
#include "run/version.h"
#include "support/test_run.h"

namespace nv {
namespace {

// The lengths of the 40 lines of the usage text.
constexpr int kUsageLengths[40] = {55, 36, 0,  57, 62, 0,  59, 29, 0,  58, 25, 0, 53, 28,
                                   0,  53, 35, 31, 0,  23, 58, 49, 0,  59, 49, 0, 60, 48,
                                   0,  63, 60, 58, 45, 0,  0,  58, 55, 0,  42, 0};

// Takes a plain function pointer, so a lambda fits only when it captures nothing. A step that
// returns normally gives -1, which differs from the codes expected below, so a missing exit fails
// the test.
int ExitCodeOf(void (*step)(Run&), Run& run) {
  return test::ExitCodeOf([&] { step(run); });
}

TEST(StartUp, BannerAndStartValues) {
  test::TestRun t({"*.TMP"});
  // Nonzero totals go in first, so the zeros expected below prove that StartUp resets them.
  t.run.Totals = {7, 8};
  StartUp(t.run);
  EXPECT_EQ(t.Row(1), "Norvakel, version " NV_VERSION " - Delete with clean option");
  EXPECT_FALSE(t.Row(2).empty());
  EXPECT_FALSE(t.Row(3).empty());
  EXPECT_EQ(t.Row(4), "");
  EXPECT_EQ(t.Row(5), "");
  EXPECT_EQ(t.run.Totals.FilesDeleted, 0);
  EXPECT_EQ(t.run.Totals.BytesDeleted, 0);
  EXPECT_EQ(t.run.Messages.FirstMessageRow, 5);
  EXPECT_EQ(t.run.Messages.CurrentMessageRow, 5);
  EXPECT_EQ(t.run.Messages.LastMessageRow, 22);
  EXPECT_FALSE(t.run.LogFile.IsOpenForWriting());
  EXPECT_FALSE(t.run.ParamFile.IsOpenForReading());
}

TEST(StartUp, UsageWaitsAtTheEndOfItsFirstPage) {
  test::TestRun t;  // no argument, no key: the end of input acts as Ctrl-Break
  EXPECT_EQ(ExitCodeOf(StartUp, t.run), 255);
  for (int line = 1; line <= 19; ++line)
    EXPECT_EQ(static_cast<int>(t.Row(4 + line).size()), kUsageLengths[line - 1]) << "line " << line;
  EXPECT_EQ(t.Row(5), "NORVAKEL deletes selected files and/or directories on a");
  EXPECT_EQ(t.Row(20), "    L      \"Cleans\" file (makes it        No cleaning");
  EXPECT_EQ(t.Row(24).substr(0, 23), "Press a key to continue");
  EXPECT_EQ(t.Row(1),
            "Norvakel, version " NV_VERSION " - Delete with clean option");  // nothing scrolled
}

TEST(StartUp, AfterAKeyTheRestOfTheUsageFollowsAndExitIsOne) {
  // A function key gives two codes; only the first is taken at the pause.
  for (std::string key : {"k", "\x1bOP"}) {
    test::TestRun t({}, key);
    EXPECT_EQ(ExitCodeOf(StartUp, t.run), 1) << key;
    // Line 40 ended on row 24: the screen now shows lines 17 to 40.
    for (int row = 1; row <= 24; ++row)
      EXPECT_EQ(static_cast<int>(t.Row(row).size()), kUsageLengths[row + 15]) << "row " << row;
    // The prompt stood on row 24 at the pause; the 20 lines after it scrolled it up to row 4.
    EXPECT_EQ(t.Row(4), "Press a key to continue");
    EXPECT_EQ(t.Row(14), "          IMPORTANT: All options except 'C' are OFF by default.");
    EXPECT_EQ(t.Row(20), "FORMAT:  NORVAKEL [Parm] [Parm] [Parm] [\\Path1\\]Fn1.Fx1...");
    EXPECT_EQ(t.Row(23), "EXAMPLE: NORVAKEL  -SON -LON  C:\\ANYFILE.*");
    EXPECT_EQ(t.Row(25), "");
    EXPECT_EQ(t.console.ConsoleRow(), 25);
  }
}

TEST(ShowFinalTotals, FillsColumnsOneTo72) {
  test::TestRun t({"X"});
  StartUp(t.run);
  t.run.Totals = {2, 1500};
  ShowFinalTotals(t.run);
  // The fixed text takes 66 characters; "2" and "1,500" add 6, which makes 72 and leaves the
  // cursor in column 73.
  EXPECT_EQ(t.Row(25), "Norvakel finished                Files deleted 2     bytes deleted 1,500");
  EXPECT_EQ(t.Row(25).size(), 72u);
  EXPECT_EQ(t.console.ConsoleColumn(), 73);
  EXPECT_EQ(t.console.ConsoleRow(), 25);
}

TEST(ShowFinalTotals, DoesNotClearTheRestOfTheRow) {
  test::TestRun t({"X"});
  StartUp(t.run);
  t.console.ConsoleGoTo(1, 25);
  // Stops at 79 because filling column 80 would scroll the screen. The totals then cover 68 marks
  // and leave 11.
  t.console.ConsoleWrite(std::string(79, '#'));
  ShowFinalTotals(t.run);
  EXPECT_EQ(t.Row(25), "Norvakel finished                Files deleted 0     bytes deleted 0" +
                           std::string(11, '#'));
}

TEST(ShowFinalTotals, LongNumbersReachColumn80AndScroll) {
  test::TestRun t({"X"});
  StartUp(t.run);
  t.run.Totals = {1234567, 12345};  // 9 + 6 characters: 81 in all
  ShowFinalTotals(t.run);
  EXPECT_EQ(t.Row(24),
            "Norvakel finished                Files deleted 1,234,567     bytes deleted 12,34");
  EXPECT_EQ(t.Row(25), "5");
  EXPECT_EQ(t.Row(1),
            "Deleted and cleaned files cannot be brought back.  Check before you answer Y.");

  test::TestRun u({"X"});
  StartUp(u.run);
  u.run.Totals = {1234567, 1234};  // exactly 80: the cursor leaves the row
  ShowFinalTotals(u.run);
  EXPECT_EQ(u.Row(24).size(), 80u);
  EXPECT_EQ(u.Row(25), "");
  EXPECT_EQ(u.console.ConsoleColumn(), 1);
  EXPECT_EQ(u.console.ConsoleRow(), 25);
}

TEST(RunProgram, OnlySwitchesEndWithZeroTotalsAndCodeZero) {
  test::TestRun t({"-S+", "-LON"});
  // Switches without a file name still count as arguments, so there is no usage text and no exit
  // code 1.
  EXPECT_EQ(ExitCodeOf([](nv::Run& r) { RunProgram(r); }, t.run), 0);
  EXPECT_EQ(t.Row(25), "Norvakel finished                Files deleted 0     bytes deleted 0");
}

TEST(RunProgram, ClosesTheLogWithoutTheTotalsLine) {
  test::TestRun t({"-grun.log", "-S+"});
  EXPECT_EQ(ExitCodeOf([](nv::Run& r) { RunProgram(r); }, t.run), 0);
  EXPECT_FALSE(t.run.LogFile.IsOpenForWriting());
  // Comparing the whole file shows that nothing follows the opening line, neither totals nor a
  // closing line.
  EXPECT_EQ(t.dir.ReadFile("RUN.LOG"), "Logging started 03/05/2026 at 01:07 PM\r\n");
  EXPECT_EQ(t.Row(6), "Logging started 03/05/2026 at 01:07 PM");
}

}  // namespace
}  // namespace nv
