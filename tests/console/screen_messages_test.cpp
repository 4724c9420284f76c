#include "console/screen_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process/program_exit.h"
#include "support/exit_code.h"
#include "support/test_run.h"

namespace nv {
namespace {

constexpr uint8_t kBright = 0x0F;
constexpr uint8_t kNormal = 0x07;

// The message area as start-up leaves it: rows 5 to 22, the latest on 5.
void SetMessageArea(test::TestRun& t) { t.run.Messages = {5, 22, 5}; }

TEST(ShowMessage, CyclesThroughRowsFiveToTwentyTwo) {
  test::TestRun t;
  SetMessageArea(t);
  int rows[20] = {};
  for (int i = 1; i <= 19; ++i) {
    ShowMessage(t.run, "M" + std::to_string(i));
    rows[i] = t.run.Messages.CurrentMessageRow;
    EXPECT_EQ(t.Row(rows[i]), "M" + std::to_string(i));
    EXPECT_EQ(t.console.ConsoleRow(), rows[i]);
    EXPECT_EQ(t.console.ConsoleColumn(), 1 + static_cast<int>(std::to_string(i).size()) + 1);
  }
  EXPECT_EQ(rows[1], 6);
  EXPECT_EQ(rows[17], 22);
  EXPECT_EQ(rows[18], 5);
  EXPECT_EQ(rows[19], 6);
  // The 19th replaced the 1st; the 2nd is still there.
  EXPECT_EQ(t.Row(7), "M2");
}

TEST(ShowMessage, LongLineRunsOnAndIsClearedByTheNextMessage) {
  test::TestRun t;
  SetMessageArea(t);
  ShowMessage(t.run, std::string(100, 'L'));  // row 6 and 20 characters of row 7
  EXPECT_EQ(t.Row(6), std::string(80, 'L'));
  EXPECT_EQ(t.Row(7), std::string(20, 'L'));
  ShowMessage(t.run, "next");
  EXPECT_EQ(t.Row(7), "next");
}

TEST(ShowMessage, HighIntensityOnlyForYesNoLines) {
  test::TestRun t;
  SetMessageArea(t);
  ShowMessage(t.run, "plain");
  EXPECT_EQ(t.screen.At(1, 6).attr, kNormal);
  ShowMessage(t.run, "ask [Y,N] now");
  EXPECT_EQ(t.screen.At(1, 7).attr, kBright);
  EXPECT_EQ(t.screen.At(13, 7).attr, kBright);
  EXPECT_EQ(t.screen.At(14, 7).attr, kNormal);  // the cleared rest of the row
  ShowMessage(t.run, "ask [y,n] now");          // case-sensitive
  EXPECT_EQ(t.screen.At(1, 8).attr, kNormal);
  EXPECT_EQ(t.screen.Attribute(), kNormal);
}

TEST(ShowMessage, WritesEachLineToTheOpenLogAtOnce) {
  test::TestRun t;
  SetMessageArea(t);
  ShowMessage(t.run, "before the log");
  t.disk.BindTextFile(t.run.LogFile, "C:\\RUN.LOG");
  t.disk.CreateTextForWriting(t.run.LogFile);
  ShowMessage(t.run, "first");
  EXPECT_EQ(t.dir.ReadFile("RUN.LOG"), "first\r\n");  // flushed before returning
  ShowMessage(t.run, std::string(300, 'x'));
  EXPECT_EQ(t.dir.ReadFile("RUN.LOG"), "first\r\n" + std::string(255, 'x') + "\r\n");
  ShowStatus(t.run, "Deleting    ", false);  // the status line is never logged
  t.disk.CloseTextFile(t.run.LogFile);
  EXPECT_EQ(t.dir.ReadFile("RUN.LOG"), "first\r\n" + std::string(255, 'x') + "\r\n");
}

TEST(ShowStatus, StateWordKeepsTheTotalsUnlessClearing) {
  test::TestRun t;
  ShowStatus(t.run, "Searching...                     Files deleted 5     bytes deleted 10", true);
  ShowStatus(t.run, "Deleting    ", false);
  EXPECT_EQ(t.Row(25), "Deleting                         Files deleted 5     bytes deleted 10");
  EXPECT_EQ(t.console.ConsoleColumn(), 13);
  EXPECT_EQ(t.console.ConsoleRow(), 25);
  ShowStatus(t.run, "Removing    ", true);
  EXPECT_EQ(t.Row(25), "Removing");
}

TEST(AskYesNo, SwallowsOtherKeysAndEchoesTheAnswer) {
  // x, Q, Enter, F1 (0 then 59; 59 is ';' and no answer either), then n.
  test::TestRun t({}, "xQ\r\x1bOPn");
  SetMessageArea(t);
  EXPECT_EQ(AskYesNo(t.run, "About to go"), 'N');
  EXPECT_EQ(t.Row(6), "About to go  Proceed [Y,N]? : N");
  EXPECT_EQ(t.Row(25), "Press Y or N");
  EXPECT_EQ(t.screen.At(1, 6).attr, kBright);
  EXPECT_EQ(t.screen.At(31, 6).attr, kNormal);  // the echoed answer
  EXPECT_EQ(t.screen.Attribute(), kNormal);
  EXPECT_EQ(t.console.ConsoleColumn(), 32);
}

// A terminal sends Alt+Y and Alt+N as Esc and the letter; on a PC keyboard
// those keys have no character, so they answer nothing.
TEST(AskYesNo, AltWithYOrNIsNoAnswer) {
  test::TestRun t({}, "\x1by\x1bN\x1bYn");
  SetMessageArea(t);
  EXPECT_EQ(AskYesNo(t.run, "About to go"), 'N');
  EXPECT_EQ(t.Row(6), "About to go  Proceed [Y,N]? : N");
}

TEST(AskYesNo, LowerCaseYAnswersYesAndTheLogHoldsOnlyTheQuestion) {
  test::TestRun t({}, "y");
  SetMessageArea(t);
  t.disk.BindTextFile(t.run.LogFile, "C:\\ASK.LOG");
  t.disk.CreateTextForWriting(t.run.LogFile);
  EXPECT_EQ(AskYesNo(t.run, "Q"), 'Y');
  EXPECT_EQ(t.Row(6), "Q  Proceed [Y,N]? : Y");
  EXPECT_EQ(t.dir.ReadFile("ASK.LOG"), "Q  Proceed [Y,N]? : \r\n");
}

TEST(AskYesNo, JoinedQuestionIsCutTo255) {
  test::TestRun t({}, "Y");
  SetMessageArea(t);
  std::string question(250, 'q');
  EXPECT_EQ(AskYesNo(t.run, question), 'Y');
  // 255 characters of question and prompt: rows 6, 7, 8 and 15 on row 9.
  EXPECT_EQ(t.Row(9),
            "qqqqqqqqqq  Pro"
            "Y");
  EXPECT_EQ(t.screen.At(1, 6).attr, kNormal);  // the cut removed "[Y,N]"
}

TEST(AskYesNo, EndOfInputWhileWaitingEndsLikeCtrlBreak) {
  test::TestRun t({}, "z");
  SetMessageArea(t);
  // -1 would mean it returned without an answer.
  EXPECT_EQ(test::ExitCodeOf([&] { AskYesNo(t.run, "Q", "C:\\A.BAK"); }), 255);
  // The end of the run names the question and what it was about.
  ASSERT_EQ(t.run.Ended.Notes.size(), 1u);
  EXPECT_EQ(t.run.Ended.Notes[0].dosPath, "C:\\A.BAK");
  EXPECT_EQ(t.run.Ended.Notes[0].text,
            "no answer to \"Q\": the key input ended; run stopped there");
  EXPECT_FALSE(t.run.Ended.Notes[0].notCleaned);
}

}  // namespace
}  // namespace nv
