/*
 * Checks how opening a log affects the screen, the log files and the standard output. Each test
 * sets up the message area, opens one or two logs through the G helper and sends messages, then
 * compares whole file contents. Keys for the overwrite question are queued beforehand.
 */
#include "console/log_file.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen_messages.h"
#include "run/startup.h"
#include "support/test_run.h"

namespace nv {
namespace {

const std::string kStarted = "Logging started 03/05/2026 at 01:07 PM";

// The G switch as the argument loop applies it.
void G(test::TestRun& t, const std::string& name) {
  // Stored before the call, so a test that finds the name empty afterwards knows that OpenLogFile
  // cleared it.
  t.run.Settings.LogFileName = name;
  OpenLogFile(t.run, name);
}

class LogFileTest : public ::testing::Test {
 protected:
  void Begin(const std::string& keys = "") {
    t.Type(keys);
    // Row 5 counts as the latest one used, so the first message lands on row 6.
    t.run.Messages = {5, 22, 5};
  }
  test::TestRun t;
};

TEST_F(LogFileTest, NewLogStartsWithTheDateAndTime) {
  Begin();
  G(t, "C:\\RUN.LOG");
  EXPECT_EQ(t.Row(6), kStarted);
  ShowMessage(t.run, "second");
  EXPECT_EQ(t.dir.ReadFile("RUN.LOG"), kStarted + "\r\nsecond\r\n");
  EXPECT_EQ(t.Row(25), "");  // no question asked
}

TEST_F(LogFileTest, ExistingLogIsEmptiedOnYes) {
  Begin("y");
  t.dir.WriteFile("OLD.LOG", "old lines\r\n");
  G(t, "OLD.LOG");
  EXPECT_EQ(t.Row(6), "OLD.LOG exists.  Overwrite?  Proceed [Y,N]? : Y");
  EXPECT_EQ(t.Row(7), kStarted);
  EXPECT_EQ(t.dir.ReadFile("OLD.LOG"), kStarted + "\r\n");
  EXPECT_EQ(t.run.Settings.LogFileName, "OLD.LOG");
}

TEST_F(LogFileTest, ExistingLogIsUntouchedOnNo) {
  Begin("n");
  t.dir.WriteFile("OLD.LOG", "old lines\r\n");
  G(t, "OLD.LOG");
  EXPECT_EQ(t.Row(6), "OLD.LOG exists.  Overwrite?  Proceed [Y,N]? : N");
  EXPECT_EQ(t.Row(7), "");
  EXPECT_EQ(t.run.Settings.LogFileName, "");
  EXPECT_FALSE(t.run.LogFile.IsOpenForWriting());
  ShowMessage(t.run, "not logged");
  EXPECT_EQ(t.dir.ReadFile("OLD.LOG"), "old lines\r\n");
  // An empty name can also mean logging to the standard output, so this shows that declining does
  // not switch to it.
  EXPECT_EQ(t.output.text, "");
}

TEST_F(LogFileTest, ASecondLogLeavesTheFirstWithItsLines) {
  Begin();
  G(t, "A.LOG");
  ShowMessage(t.run, "one");
  G(t, "B.LOG");
  ShowMessage(t.run, "two");
  // The first log ends at its own last message; the start line of the second goes only to B.LOG.
  EXPECT_EQ(t.dir.ReadFile("A.LOG"), kStarted + "\r\none\r\n");
  EXPECT_EQ(t.dir.ReadFile("B.LOG"), kStarted + "\r\ntwo\r\n");
}

TEST_F(LogFileTest, DecliningTheSecondLogLeavesNoLogAtAll) {
  Begin("n");
  t.dir.WriteFile("B.LOG", "keep");
  G(t, "A.LOG");
  G(t, "B.LOG");
  ShowMessage(t.run, "after");
  // Neither the question about B.LOG nor the later message reaches A.LOG, although the second log
  // was declined.
  EXPECT_EQ(t.dir.ReadFile("A.LOG"), kStarted + "\r\n");
  EXPECT_EQ(t.dir.ReadFile("B.LOG"), "keep");
}

TEST_F(LogFileTest, NamingTheCurrentLogAgainAsksAndStartsItAfresh) {
  Begin("y");
  G(t, "A.LOG");
  ShowMessage(t.run, "one");
  G(t, "C:\\A.LOG");
  // The full path names the same file as A.LOG, which now exists, so the question comes up on row
  // 8, after the start line and "one".
  EXPECT_EQ(t.Row(8), "C:\\A.LOG exists.  Overwrite?  Proceed [Y,N]? : Y");
  ShowMessage(t.run, "two");
  EXPECT_EQ(t.dir.ReadFile("A.LOG"), kStarted + "\r\ntwo\r\n");
}

TEST_F(LogFileTest, NoNameLogsToTheStandardOutput) {
  Begin();
  G(t, "");
  ShowMessage(t.run, "line");
  EXPECT_EQ(t.output.text, kStarted + "\r\nline\r\n");
  ShowFinalTotals(t.run);  // nothing to close, nothing more written
  EXPECT_EQ(t.output.text, kStarted + "\r\nline\r\n");
}

}  // namespace
}  // namespace nv
