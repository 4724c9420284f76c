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

// One rule for every way a Ctrl-Break comes: a request by the signal, a
// Ctrl-C byte read from a pipe, the end of input while a key is read. The
// next console call that writes or reads a key acts on it: "^C" at the
// cursor, the cursor at the start of the next row, the waiting keys
// discarded, the request cleared, and the run ends with 255.
TEST(TextConsole, ABreakIsActedOnAtTheNextConsoleCall) {
  enum class Call { kWrite, kReadKey, kKeyWaiting };
  const struct {
    const char* what;
    const char* keys;
    bool requested;
    Call call;
  } kCases[] = {
      {"request, then a write", "yyy", true, Call::kWrite},
      {"request, then a key read", "y", true, Call::kReadKey},
      {"request, then a look for a key", "y", true, Call::kKeyWaiting},
      {"Ctrl-C byte from a pipe", "\x03y", false, Call::kReadKey},
      {"end of input during a key read", "", false, Call::kReadKey},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Console t(c.keys);
    t.console.ConsoleGoTo(1, 10);
    t.console.ConsoleWrite("before");
    if (c.requested) BreakWatch::Request();
    const int code = ExitCodeOf([&] {
      switch (c.call) {
        case Call::kWrite:
          t.console.ConsoleWrite("after");
          break;
        case Call::kReadKey:
          t.console.ConsoleReadKey();
          break;
        case Call::kKeyWaiting:
          t.console.ConsoleKeyWaiting();
          break;
      }
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(t.screen.RowText(10), "before^C");
    EXPECT_EQ(t.screen.Row(), 11);
    EXPECT_EQ(t.screen.Column(), 1);
    EXPECT_FALSE(BreakWatch::Requested());
    EXPECT_FALSE(t.keyboard.KeyWaiting());
  }
}

// A key read before the end of the input is read as it is.
TEST(TextConsole, TheKeysBeforeTheEndOfInputAreRead) {
  Console t("n");
  EXPECT_EQ(t.console.ConsoleReadKey(), 'n');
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
