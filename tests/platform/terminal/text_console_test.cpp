#include "platform/terminal/text_console.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/terminal/break_watch.h"
#include "platform/process/program_exit.h"
#include "platform/terminal/screen_std_output.h"
#include "support/exit_code.h"

namespace nv {
namespace {

using test::ExitCodeOf;

// A console on an in-memory screen with scripted key bytes.
struct Console {
  explicit Console(std::string keys = "") : bytes(std::move(keys)), keyboard(bytes) {
    BreakWatch::Reset();
  }
  ~Console() { BreakWatch::Reset(); }
  ScreenModel screen;
  ScriptedBytes bytes;
  Keyboard keyboard;
  TextConsole console{screen, keyboard, nullptr};
};

TEST(FormatReal, RoundsHalfAwayFromZeroAndAligns) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  } cases[] = {
      {12.5, 3, 0, " 13"},   {99.99, 3, 0, "100"},   {0.39, 3, 0, "  0"},
      {13.5, 0, 0, "14"},    {2.5, 1, 0, "3"},       {-12.5, 4, 0, " -13"},
      {-0.5, 0, 0, "-1"},    {-0.4, 2, 0, " 0"},     {2.25, 5, 1, "  2.3"},
      {-2.25, 0, 1, "-2.3"}, {3.14159, 8, 3, "   3.142"},
      {0.0, 1, 2, "0.00"},   {9.96, 0, 1, "10.0"},   {100.0, 5, 0, "  100"},
      {123456.0, 3, 0, "123456"},                    {-98765.4, 2, 1, "-98765.4"},
      // 1.005 is stored a little below 1.005, so it rounds down.
      {1.005, 0, 2, "1.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatReal(c.value, c.width, c.decimals), c.text)
        << c.value << ":" << c.width << ":" << c.decimals;
  }
}

TEST(TextConsole, WriteRealGoesToTheCursor) {
  Console t;
  t.console.ConsoleGoTo(75, 7);
  t.console.ConsoleWriteReal(12.5, 3, 0);
  EXPECT_EQ(t.screen.RowText(7), std::string(74, ' ') + " 13");
  EXPECT_EQ(t.console.ConsoleColumn(), 78);
}

TEST(TextConsole, WritesFollowTheOutputRules) {
  Console t;
  t.console.ConsoleClear();
  t.console.ConsoleWrite("Hello");
  t.console.ConsoleNewLine();
  t.console.ConsoleWriteChar('x');
  EXPECT_EQ(t.screen.RowText(1), "Hello");
  EXPECT_EQ(t.screen.RowText(2), "x");
  EXPECT_EQ(t.console.ConsoleRow(), 2);
  EXPECT_EQ(t.console.ConsoleColumn(), 2);
  EXPECT_EQ(t.console.ConsoleBottomRow(), 25);

  t.console.ConsoleHighIntensity();
  t.console.ConsoleWrite("B");
  t.console.ConsoleNormalIntensity();
  t.console.ConsoleWrite("n");
  EXPECT_EQ(t.screen.At(2, 2).attr, 0x0F);
  EXPECT_EQ(t.screen.At(3, 2).attr, 0x07);
}

TEST(TextConsole, StdOutputGoesIntoTheScreenAtTheCursor) {
  Console t;
  ScreenStdOutput out(t.console);
  t.console.ConsoleGoTo(1, 24);
  out.Write("Runtime error 005 at X.\r\nnext");
  EXPECT_EQ(t.screen.RowText(24), "Runtime error 005 at X.");
  EXPECT_EQ(t.screen.RowText(25), "next");
}

TEST(TextConsole, FunctionKeyGivesZeroThenScanCode) {
  Console t("\x1bOPa\x1b[24~");
  EXPECT_TRUE(t.console.ConsoleKeyWaiting());
  EXPECT_EQ(t.console.ConsoleReadKey(), 0);
  EXPECT_TRUE(t.console.ConsoleKeyWaiting());
  EXPECT_EQ(t.console.ConsoleReadKey(), 59);
  EXPECT_EQ(t.console.ConsoleReadKey(), 'a');
  EXPECT_EQ(t.console.ConsoleReadKey(), 0);
  EXPECT_EQ(t.console.ConsoleReadKey(), 134);
}

TEST(TextConsole, KeyWaitingTakesNothingAway) {
  Console t("q");
  EXPECT_TRUE(t.console.ConsoleKeyWaiting());
  EXPECT_TRUE(t.console.ConsoleKeyWaiting());
  EXPECT_EQ(t.console.ConsoleReadKey(), 'q');
}

TEST(TextConsole, LoneEscAtTheEndOfInputIsAnEsc) {
  Console t("\x1b");
  EXPECT_EQ(t.console.ConsoleReadKey(), 27);
}

TEST(TextConsole, BreakIsActedOnAtTheNextWrite) {
  Console t("yyy");
  t.console.ConsoleGoTo(1, 10);
  t.console.ConsoleWrite("before");
  BreakWatch::Request();
  EXPECT_EQ(ExitCodeOf([&] { t.console.ConsoleWrite("after"); }), 255);
  EXPECT_EQ(t.screen.RowText(10), "before^C");
  EXPECT_EQ(t.screen.Row(), 11);
  EXPECT_EQ(t.screen.Column(), 1);
  EXPECT_FALSE(BreakWatch::Requested());
  // The waiting keys were discarded.
  EXPECT_FALSE(t.keyboard.KeyWaiting());
}

TEST(TextConsole, BreakIsActedOnAtTheNextKeyRead) {
  Console t("y");
  BreakWatch::Request();
  EXPECT_EQ(ExitCodeOf([&] { t.console.ConsoleReadKey(); }), 255);
  EXPECT_EQ(t.screen.RowText(1), "^C");
  Console u("y");
  BreakWatch::Request();
  EXPECT_EQ(ExitCodeOf([&] { u.console.ConsoleKeyWaiting(); }), 255);
}

TEST(TextConsole, EndOfInputDuringReadKeyActsAsBreak) {
  Console t("n");
  EXPECT_EQ(t.console.ConsoleReadKey(), 'n');
  EXPECT_EQ(ExitCodeOf([&] { t.console.ConsoleReadKey(); }), 255);
  EXPECT_EQ(t.screen.RowText(1), "^C");
}

TEST(TextConsole, CtrlCByteFromAPipeActsAsBreak) {
  Console t("\x03y");
  EXPECT_EQ(ExitCodeOf([&] { t.console.ConsoleReadKey(); }), 255);
}

TEST(TextConsole, CtrlCDuringABlockedKeyReadEndsWithCode255) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  BreakWatch::Reset();
  BreakWatch::Install();
  FdBytes bytes(fds[0]);
  Keyboard keyboard(bytes);
  ScreenModel screen;
  TextConsole console(screen, keyboard, nullptr);
  pthread_t reader = pthread_self();
  std::thread interrupter([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(reader, SIGINT);
  });
  // Nothing is ever written to the pipe: only the signal can end the wait.
  int code = ExitCodeOf([&] { console.ConsoleReadKey(); });
  interrupter.join();
  EXPECT_EQ(code, 255);
  EXPECT_EQ(screen.RowText(1), "^C");
  close(fds[0]);
  close(fds[1]);
}

TEST(FdBytes, GivesTheBytesThenTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "y\n", 2), 2);
  close(fds[1]);
  FdBytes bytes(fds[0]);
  Keyboard keyboard(bytes);
  EXPECT_EQ(keyboard.ReadKey(), 'y');
  EXPECT_EQ(keyboard.ReadKey(), 13);
  EXPECT_EQ(keyboard.ReadKey(), Keyboard::kEnded);
  EXPECT_TRUE(keyboard.InputEnded());
  close(fds[0]);
}

TEST(TextConsole, PollingNeverEndsTheRunAwaitingAKeyThatCannotComeDoes) {
  Console t;
  // A walker polls on every entry of a huge directory without writing.
  for (int i = 0; i < 300000; ++i) ASSERT_FALSE(t.console.ConsoleKeyWaiting());
  EXPECT_EQ(ExitCodeOf([&] { t.console.ConsoleAwaitKey(); }), 255);
  EXPECT_EQ(t.screen.RowText(1), "^C");
}

TEST(TextConsole, AwaitKeyLeavesTheKeyForTheNextRead) {
  Console t("\x1bOP");
  t.console.ConsoleAwaitKey();
  EXPECT_TRUE(t.console.ConsoleKeyWaiting());
  EXPECT_EQ(t.console.ConsoleReadKey(), 0);
  EXPECT_EQ(t.console.ConsoleReadKey(), 59);
}

}  // namespace
}  // namespace nv
