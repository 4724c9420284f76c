#include "platform/console/terminal_display.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "dos/cp437.h"
#include "platform/console/keyboard.h"
#include "platform/console/text_console.h"
#include "terminal_replay.h"

namespace nv {
namespace {

// A pseudo-terminal whose master side is read into `received` by a thread
// until the slave side is closed.
class Pty {
 public:
  explicit Pty(int columns = 80, int rows = 25) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~Pty() {
    CloseSlave();
    if (reader_.joinable()) reader_.join();
    close(master_);
  }
  int slave() const { return slave_; }
  void CloseSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }
  // Everything the slave side sent; closes the slave first.
  std::string Received() {
    CloseSlave();
    if (reader_.joinable()) reader_.join();
    return received_;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::string received_;
};

tcflag_t LocalModes(int fd) {
  struct termios t {};
  tcgetattr(fd, &t);
  return t.c_lflag;
}

// The model as the replayed terminal would show it: text and attributes of
// every cell that fits.
void ExpectTerminalShows(const test::TerminalReplay& term, const ScreenModel& screen,
                         int columns, int rows) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      std::string ch;
      AppendCp437AsUtf8(ch, screen.At(c, r).ch);
      ASSERT_EQ(term.At(c, r).ch, ch) << "column " << c << " row " << r;
      ASSERT_EQ(term.At(c, r).attr, screen.At(c, r).attr) << "column " << c << " row " << r;
    }
  }
}

TEST(TerminalDisplay, BurstOfStatusWritesIsRateLimitedAndEndsWithTheLastText) {
  Pty pty;
  ScreenModel screen;
  ScriptedBytes keys("");
  Keyboard keyboard(keys);
  TerminalDisplay display(pty.slave());
  TextConsole console(screen, keyboard, &display);
  console.ConsoleClear();
  console.ConsoleWrite("Banner \xC9\xCD\xBB");
  std::string last;
  const size_t kWrites = 100000;
  for (size_t i = 0; i < kWrites; ++i) {
    console.ConsoleGoTo(1, 25);
    last = "Searching...                     Files deleted " + std::to_string(i);
    console.ConsoleWrite(last);
  }
  console.Flush();
  display.Finish(screen);
  const uint64_t sent = display.BytesSent();
  std::string bytes = pty.Received();

  EXPECT_LT(sent, 200u * 1000u) << "every write went out";
  EXPECT_GT(sent, 0u);
  test::TerminalReplay term(80, 25);
  term.Play(bytes);
  // Finish went to the line below the cursor row 25, so the terminal
  // scrolled by one line and the model sits one row higher.
  EXPECT_EQ(term.Row(24), last);
  EXPECT_EQ(term.Row(25), "");
  EXPECT_EQ(term.CursorRow(), 25);
  EXPECT_EQ(term.CursorColumn(), 1);
  RecordProperty("bytes_sent", std::to_string(sent));
}

TEST(TerminalDisplay, TerminalShowsEveryCellAndAttributeOfTheModel) {
  Pty pty(80, 30);
  ScreenModel screen;
  TerminalDisplay display(pty.slave());
  const uint8_t attrs[] = {0x07, 0x0F, 0x1E, 0x4F, 0x70, 0x02};
  for (int i = 0; i < 2000; ++i) {
    screen.SetAttribute(attrs[i % 6]);
    // Every CP437 byte but the four the output rules act on.
    uint8_t b = static_cast<uint8_t>(i * 7 % 256);
    screen.Put(b == 7 || b == 8 || b == 10 || b == 13 ? '*' : b);
    if (i % 97 == 0) display.Refresh(screen, true);  // frames in between get diffed
  }
  screen.GoTo(10, 12);
  screen.Put(7);
  display.Finish(screen);
  std::string bytes = pty.Received();
  test::TerminalReplay term(80, 30);
  term.Play(bytes);
  ExpectTerminalShows(term, screen, 80, 25);
  EXPECT_EQ(term.bells, 1);
  // The cursor was left at column 1 of the line below the model's cursor.
  EXPECT_EQ(term.CursorRow(), 13);
  EXPECT_EQ(term.CursorColumn(), 1);
  EXPECT_NE(bytes.find("\x1b[?7l"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 15), "\x1b[0m\x1b[?7h\x1b[?25h");
}

TEST(TerminalDisplay, SmallTerminalShowsThePartThatFits) {
  Pty pty(40, 10);
  ScreenModel screen;
  TerminalDisplay display(pty.slave());
  for (int r = 1; r <= 25; ++r) {
    screen.GoTo(1, r);
    for (int c = 1; c < 80; ++c) screen.Put(static_cast<uint8_t>('A' + (r + c) % 26));
  }
  screen.GoTo(1, 3);
  display.Finish(screen);
  std::string bytes = pty.Received();
  test::TerminalReplay term(40, 10);
  term.Play(bytes);
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(term.Row(r), screen.RowText(r).substr(0, 40)) << r;
}

TEST(TerminalDisplay, ResizeRedrawsInFull) {
  Pty pty(40, 10);
  ScreenModel screen;
  TerminalDisplay display(pty.slave());
  for (int r = 1; r <= 25; ++r) {
    screen.GoTo(1, r);
    for (int c = 1; c <= 70; ++c) screen.Put(static_cast<uint8_t>('a' + (r * c) % 26));
  }
  display.Refresh(screen, true);
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ASSERT_EQ(ioctl(pty.slave(), TIOCSWINSZ, &ws), 0);
  raise(SIGWINCH);  // the pty is not our terminal, so say so ourselves
  screen.GoTo(1, 3);
  display.Refresh(screen, true);
  display.Finish(screen);
  test::TerminalReplay term(80, 25);
  term.Play(pty.Received());
  ExpectTerminalShows(term, screen, 80, 25);
}

TEST(TerminalDisplay, FinishAndDestructorRestoreTheModes) {
  Pty pty;
  const tcflag_t before = LocalModes(pty.slave());
  ASSERT_TRUE(before & ECHO);
  ASSERT_TRUE(before & ICANON);
  ScreenModel screen;
  {
    TerminalDisplay display(pty.slave());
    tcflag_t during = LocalModes(pty.slave());
    EXPECT_FALSE(during & ECHO);
    EXPECT_FALSE(during & ICANON);
    EXPECT_TRUE(during & ISIG);
    display.Finish(screen);
    EXPECT_EQ(LocalModes(pty.slave()), before);
  }
  {
    TerminalDisplay display(pty.slave());
    EXPECT_FALSE(LocalModes(pty.slave()) & ECHO);
  }
  EXPECT_EQ(LocalModes(pty.slave()), before);
}

// Every way the process can die while the display holds the terminal: the
// signals that end it, an uncaught exception (std::terminate aborts) and a
// crash. The terminal must come back in its line mode each time.
TEST(TerminalDisplay, EveryWayOfDyingRestoresTheModes) {
  struct Way {
    const char* name;
    void (*die)();
  };
  const Way ways[] = {
      {"SIGTERM", [] { raise(SIGTERM); }},
      {"SIGHUP", [] { raise(SIGHUP); }},
      {"SIGQUIT", [] { raise(SIGQUIT); }},
      {"std::terminate, as after an uncaught exception", [] { std::terminate(); }},
      {"SIGSEGV sent", [] { raise(SIGSEGV); }},
      {"write to a page that allows none",
       [] {
         void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile int*>(page) = 1;
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Pty pty;
    const tcflag_t before = LocalModes(pty.slave());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TerminalDisplay display(pty.slave());
      ScreenModel screen;
      display.Refresh(screen, true);
      if (LocalModes(pty.slave()) & ECHO) _exit(3);
      way.die();
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Killed by the signal, or ended by the sanitizer's report of a crash:
    // never by running on.
    ASSERT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4));
    EXPECT_EQ(LocalModes(pty.slave()), before);
    std::string bytes = pty.Received();
    EXPECT_NE(bytes.rfind("\x1b[?25h"), std::string::npos);
  }
}

// A hangup the program was started to ignore (under nohup) neither ends it
// nor takes the terminal away from the display.
TEST(TerminalDisplay, AnIgnoredHangupStaysIgnored) {
  Pty pty;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);
    TerminalDisplay display(pty.slave());
    raise(SIGHUP);
    _exit(LocalModes(pty.slave()) & ECHO ? 6 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(TerminalDisplay, KeysReadFromTheTerminalAreDecoded) {
  // Keys typed on the master side reach the program undecoded by the line
  // discipline: no echo, no line buffering, Enter as 13.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    TerminalDisplay display(slave);
    FdBytes bytes(slave);
    Keyboard keyboard(bytes);
    const char typed[] = "y\x1b[15~\r";
    ASSERT_EQ(write(master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
    EXPECT_EQ(keyboard.ReadKey(), 'y');
    EXPECT_EQ(keyboard.ReadKey(), 0);
    EXPECT_EQ(keyboard.ReadKey(), 63);
    EXPECT_EQ(keyboard.ReadKey(), 13);
    EXPECT_FALSE(keyboard.KeyWaiting());
    ScreenModel screen;
    display.Finish(screen);
  }
  close(slave);
  close(master);
}

}  // namespace
}  // namespace nv
