// The real binary on a terminal: a shell in a tmux pane runs norvakel, and
// the tests look at the pane, the exit code and the terminal modes after it.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "run/version.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

const std::string kTitle = "Norvakel, version " NV_VERSION " - Delete with clean option";

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // The program with C: on a fresh temporary directory, and more arguments.
  std::string Norvakel(const std::string& args = "") const {
    return ProgramRun(drive.path())
        .Drive('C', drive.path())
        .NoScreenFile()
        .Args(args)
        .Streams("")
        .Command();
  }

  // Checks the terminal is back in its line mode: the shell prompt came back
  // and stty reports echo and canonical input on.
  static void ExpectSaneTerminal(TmuxSession& tmux) {
    ASSERT_TRUE(tmux.WaitForPrompt());
    tmux.Run("clear; stty -a");
    ASSERT_EQ(tmux.WaitForExit(), 0);
    ASSERT_TRUE(tmux.WaitForPrompt());
    std::string all;
    for (const auto& row : tmux.Capture()) all += row + " ";
    std::istringstream words(all);
    std::vector<std::string> flags;
    for (std::string w; words >> w;) flags.push_back(w);
    auto has = [&](const std::string& f) {
      return std::find(flags.begin(), flags.end(), f) != flags.end();
    };
    EXPECT_TRUE(has("echo")) << all;
    EXPECT_TRUE(has("icanon")) << all;
    EXPECT_TRUE(has("isig")) << all;
    EXPECT_TRUE(has("icrnl")) << all;
  }

  TempDir drive;
};

TEST_F(TerminalTest, UsageScreenPausesForAKeyThenEndsWithCode1) {
  TmuxSession tmux(80, 25);
  tmux.Run(Norvakel());
  ASSERT_TRUE(tmux.WaitForText("Press a key to continue")) << tmux.Row(24);
  auto rows = tmux.Capture();
  EXPECT_EQ(rows[0], kTitle);
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], "NORVAKEL deletes selected files and/or directories on a");
  EXPECT_EQ(rows[7], "PARAMETER     If Parameter is ON       If Paramter is OFF");
  EXPECT_EQ(rows[21], "           UNERASE or UNDELETE)");
  EXPECT_EQ(rows[22], "");
  EXPECT_EQ(rows[23], "Press a key to continue");
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(tmux.CursorRow(), 24);
  EXPECT_EQ(tmux.CursorColumn(), 24);
  // It waits.
  EXPECT_EQ(tmux.WaitForExit(std::chrono::milliseconds(500)), std::nullopt);

  tmux.SendKeys({"F1"});
  ASSERT_EQ(tmux.WaitForExit(), 1);
  ASSERT_TRUE(tmux.WaitForPrompt());
  rows = tmux.Capture();
  // The rest scrolled the screen; at exit the prompt came below the last row.
  EXPECT_EQ(rows[21], "EXAMPLE: NORVAKEL  -SON -LON  C:\\ANYFILE.*");
  EXPECT_EQ(rows[24], "$");
  // The F1 key was read whole: none of its bytes reached the shell.
  ExpectSaneTerminal(tmux);
}

TEST_F(TerminalTest, FinalTotalsOnRow25ThenThePromptBelow) {
  TmuxSession tmux(80, 25);
  tmux.Run(Norvakel("-C+"));
  ASSERT_EQ(tmux.WaitForExit(), 0);
  ASSERT_TRUE(tmux.WaitForPrompt());
  auto rows = tmux.Capture();
  // Row 25 of the model is now row 24: the line feed at exit scrolled.
  EXPECT_EQ(rows[23].rfind("Norvakel finished                Files deleted 0", 0), 0u) << rows[23];
  EXPECT_EQ(rows[24], "$");
  ExpectSaneTerminal(tmux);
}

TEST_F(TerminalTest, CtrlCAtTheUsagePauseEndsWithCode255) {
  TmuxSession tmux(80, 25);
  tmux.Run(Norvakel());
  ASSERT_TRUE(tmux.WaitForText("Press a key to continue"));
  tmux.SendKeys({"C-c"});
  ASSERT_EQ(tmux.WaitForExit(), 255);
  ASSERT_TRUE(tmux.WaitForPrompt());
  auto rows = tmux.Capture();
  // "^C" and a line end took the cursor to row 25; the line below it at
  // exit scrolled once.
  EXPECT_EQ(rows[22], "Press a key to continue^C");
  EXPECT_EQ(rows[23], "");
  EXPECT_EQ(rows[24], "$");
  ExpectSaneTerminal(tmux);
}

TEST_F(TerminalTest, FailureMessageOnTheScreenAndTheTerminalRestored) {
  TmuxSession tmux(80, 25);
  // A log file in a directory that does not exist cannot be created.
  tmux.Run(Norvakel(ShellQuote("-GNOSUCH\\RUN.LOG")));
  std::optional<int> code = tmux.WaitForExit();
  ASSERT_TRUE(code.has_value());
  ASSERT_TRUE(tmux.WaitForPrompt());
  // The message went into the screen at the cursor, which the program had
  // left at the end of row 1, so it runs on over the row end: join the rows.
  std::string text;
  for (const auto& row : tmux.Capture()) text += row + std::string(80 - row.size(), ' ');
  char number[8];
  std::snprintf(number, sizeof number, "%03d", *code);
  EXPECT_NE(*code, 0);
  EXPECT_NE(text.find(std::string("Runtime error ") + number +
                      " at CreateTextForWriting(NOSUCH\\RUN.LOG)."),
            std::string::npos)
      << text;
  EXPECT_EQ(tmux.Row(1).rfind(kTitle, 0), 0u) << tmux.Row(1);
  ExpectSaneTerminal(tmux);
}

TEST_F(TerminalTest, PaneShowsTheSameScreenAsTheScreenFile) {
  // A pane taller than the model, so nothing scrolls at exit.
  TmuxSession tmux(80, 30);
  const std::string file = drive / "screen.txt";
  auto pane_rows = [&tmux] {
    auto rows = tmux.Capture();
    std::string pane;
    for (int r = 0; r < 25; ++r) pane += rows[r] + "\n";
    return pane;
  };

  // The usage text, which has scrolled the screen by the end.
  tmux.Run(Norvakel(ShellQuote("--screen=" + file)));
  ASSERT_TRUE(tmux.WaitForText("Press a key to continue"));
  tmux.SendKeys({"F1"});
  ASSERT_EQ(tmux.WaitForExit(), 1);
  ASSERT_TRUE(tmux.WaitForPrompt());
  EXPECT_EQ(pane_rows(), drive.ReadFile("screen.txt"));
  EXPECT_EQ(tmux.Row(26), "$");

  // A run to its end: the final totals stand on row 25.
  tmux.Run(Norvakel(ShellQuote("--screen=" + file) + " -C+"));
  ASSERT_EQ(tmux.WaitForExit(), 0);
  ASSERT_TRUE(tmux.WaitForPrompt());
  EXPECT_EQ(pane_rows(), drive.ReadFile("screen.txt"));
  EXPECT_EQ(tmux.Row(1), kTitle);
  EXPECT_EQ(tmux.Row(25).rfind("Norvakel finished", 0), 0u) << tmux.Row(25);
  EXPECT_EQ(tmux.Row(26), "$");
}

TEST_F(TerminalTest, QuestionInHighIntensityAndTheAnswerInNormal) {
  drive.WriteFile("A.TMP", "x");
  TmuxSession tmux(80, 25);
  tmux.Run(Norvakel("'*.TMP'"));
  ASSERT_TRUE(tmux.WaitForText("Proceed [Y,N]? :"));  // the pane drops trailing blanks
  std::string question;
  for (const auto& row : tmux.Capture(true)) {
    if (row.find("Proceed [Y,N]") != std::string::npos) question = row;
  }
  // tmux shows bright default colours as bold.
  EXPECT_NE(question.find("\x1b[1m"), std::string::npos) << testing::PrintToString(question);
  tmux.SendKeys({"x", "n"});
  ASSERT_EQ(tmux.WaitForExit(), 0);
  EXPECT_TRUE(drive.Exists("A.TMP"));
  ExpectSaneTerminal(tmux);
}

// Alt+Y and Alt+N reach the program as Esc and the letter; on a PC keyboard
// they have no character, so they answer nothing: the file stays until N.
TEST_F(TerminalTest, AltWithYOrNAnswersNoQuestion) {
  drive.WriteFile("A.TMP", "x");
  TmuxSession tmux(80, 25);
  tmux.Run(Norvakel("-C+ '*.TMP'"));
  ASSERT_TRUE(tmux.WaitForText("Proceed [Y,N]? :"));
  tmux.SendKeys({"M-y", "M-Y", "M-n"});
  tmux.SendKeys({"n"});
  ASSERT_EQ(tmux.WaitForExit(), 0);
  EXPECT_TRUE(drive.Exists("A.TMP"));
  bool answered = false;
  for (const auto& row : tmux.Capture()) answered = answered || row.ends_with("Proceed [Y,N]? : N");
  EXPECT_TRUE(answered);
  ExpectSaneTerminal(tmux);
}

// A 10x3 pane holds not even one folded row (80 cells over 8 lines): its
// three lines follow the cursor's column, so the question's "[Y,N]" and the
// cursor after it are in view.
TEST_F(TerminalTest, ATenByThreePaneShowsTheEndOfTheQuestionAndTheCursor) {
  drive.WriteFile("A.TMP", "x");
  TmuxSession tmux(10, 3);
  // The pane's text in reading order up to its cursor.
  auto up_to_cursor = [&tmux] {
    auto rows = tmux.Capture();
    std::string text;
    for (int r = 1; r <= tmux.CursorRow() && r <= static_cast<int>(rows.size()); ++r) {
      std::string row =
          rows[r - 1] + std::string(10 - std::min<size_t>(10, rows[r - 1].size()), ' ');
      text +=
          r == tmux.CursorRow() ? row.substr(0, static_cast<size_t>(tmux.CursorColumn() - 1)) : row;
    }
    return text;
  };
  tmux.Run(Norvakel("-C+ '*.TMP'"));
  bool shown = false;
  for (int i = 0; i < 500 && !shown; ++i) {
    shown = up_to_cursor().ends_with("[Y,N]? : ");
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(shown) << up_to_cursor();
  tmux.SendKeys({"n"});
  ASSERT_EQ(tmux.WaitForExit(), 0);
  EXPECT_TRUE(drive.Exists("A.TMP"));
}

// A pane of 40x12 is too small for the screen: every model row is folded
// over two lines, the status row keeps the last two, and the lines above
// follow the cursor, so the question can be read where it is asked.
TEST_F(TerminalTest, ASmallPaneShowsTheQuestionAndTheStatusRow) {
  for (const char* name : {"A.TMP", "B.TMP", "C.TMP"}) drive.WriteFile(name, "hello\n");
  TmuxSession tmux(40, 12);
  // The pane's rows joined, each padded to its 40 cells.
  auto pane_text = [&tmux](int from, int to) {
    auto rows = tmux.Capture();
    std::string text;
    for (int r = from; r <= to; ++r)
      text += rows[r - 1] + std::string(40 - rows[r - 1].size(), ' ');
    return text;
  };
  tmux.Run(Norvakel("'*.TMP'"));
  const std::string question = "About to process 3 files occupying 18 bytes.  Proceed [Y,N]? : ";
  for (int i = 0; i < 500 && pane_text(1, 12).find(question) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(pane_text(1, 12).find(question), std::string::npos) << pane_text(1, 12);
  EXPECT_EQ(pane_text(11, 12).rfind("Press Y or N ", 0), 0u) << pane_text(11, 12);
  // The cursor waits right after the question.
  const std::string text = pane_text(1, 12);
  const size_t end = text.find(question) + question.size();
  EXPECT_EQ(tmux.CursorRow(), static_cast<int>(end / 40) + 1);
  EXPECT_EQ(tmux.CursorColumn(), static_cast<int>(end % 40) + 1);
  EXPECT_TRUE(drive.Exists("A.TMP"));

  tmux.SendKeys({"y"});
  ASSERT_EQ(tmux.WaitForExit(), 0);
  EXPECT_FALSE(drive.Exists("A.TMP"));
  EXPECT_FALSE(drive.Exists("C.TMP"));
  ASSERT_TRUE(tmux.WaitForPrompt());
  // The final totals on the status lines, the prompt below them.
  EXPECT_NE(pane_text(1, 12).find("Norvakel finished                Files deleted 3     bytes "
                                  "deleted 18"),
            std::string::npos)
      << pane_text(1, 12);
}

// Closing the terminal (tmux kill-session) in the middle of a recursive
// clean ends the run at once, as Ctrl-C does: what was not yet cleaned stays,
// and the screen file is still written.
TEST_F(TerminalTest, ClosingTheTerminalEndsTheRunAndLeavesTheRest) {
  const int kFiles = 2000;
  const std::string data(16 * 1024, 'x');
  for (int i = 0; i < kFiles; ++i) {
    drive.WriteFile("D" + std::to_string(i / 100) + "/F" + std::to_string(i % 100) + ".DAT", data);
  }
  auto files_left = [this] {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(drive.path())) {
      n += e.is_regular_file();
    }
    return n;
  };
  TempDir out;
  TmuxSession tmux(80, 25);
  // The shell around the program outlives the hang-up (a trap, which the
  // program does not inherit) to note its exit code.
  tmux.Run("sh -c 'trap : HUP; \"$@\"; echo $? > " + (out / "code") + "' sh " +
           Norvakel(ShellQuote("--screen=" + (out / "screen.txt")) + " -S+ -C- -L+ 'C:\\*.*'"));
  for (int i = 0; i < 3000 && files_left() == kFiles; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_LT(files_left(), kFiles) << "the run did not start";
  tmux.KillSession();
  for (int i = 0; i < 1500 && !out.Exists("code"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(out.Exists("code")) << "the program did not end";
  EXPECT_EQ(out.ReadFile("code"), "255\n");
  EXPECT_GT(files_left(), 0);
  const std::string screen = out.ReadFile("screen.txt");
  EXPECT_NE(screen.find("^C"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Norvakel finished"), std::string::npos) << screen;
}

// A hang-up sent while the terminal is still there ends the run as Ctrl-C
// does, and the terminal gets its modes back.
TEST_F(TerminalTest, AHangUpAtTheUsagePauseEndsWithCode255AndRestoresTheTerminal) {
  TempDir out;
  TmuxSession tmux(80, 25);
  tmux.Run("sh -c 'echo $$ > " + (out / "pid") + "; exec \"$@\"' sh " + Norvakel());
  ASSERT_TRUE(tmux.WaitForText("Press a key to continue"));
  const pid_t pid = std::atoi(out.ReadFile("pid").c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_EQ(tmux.WaitForExit(), 255);
  ASSERT_TRUE(tmux.WaitForPrompt());
  EXPECT_EQ(tmux.Row(23), "Press a key to continue^C");
  ExpectSaneTerminal(tmux);
}

}  // namespace
}  // namespace nv::test
