#include "platform/terminal/terminal_display.h"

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
#include "platform/terminal/keyboard.h"
#include "platform/terminal/text_console.h"
#include "support/terminal_replay.h"

namespace nv {
namespace {

// A pseudo-terminal whose master side is read into `received` by a thread
// until the slave side is closed. A test that forks starts the thread after
// the fork (`read_now` false, then StartReading), so that the child, which
// starts a thread of its own, inherits no lock the reader held.
class Pty {
 public:
  explicit Pty(int columns = 80, int rows = 25, bool read_now = true) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    // Bytes arrive as they were sent (no CR added before a line feed), so
    // TakeNew can count them.
    struct termios t {};
    tcgetattr(slave_, &t);
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(slave_, TCSANOW, &t);
    if (read_now) StartReading();
  }
  void StartReading() {
    reader_ = std::thread([this] {
      // A signal sent to the process (a resize) is for the display's thread,
      // never this one.
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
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
  // What arrived since the last call, once `total` bytes in all have come
  // (a display's BytesSent()).
  std::string TakeNew(uint64_t total) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (received_.size() >= total) {
          std::string out = received_.substr(taken_);
          taken_ = received_.size();
          return out;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
  size_t taken_ = 0;
};

tcflag_t LocalModes(int fd) {
  struct termios t {};
  tcgetattr(fd, &t);
  return t.c_lflag;
}

// The model as the replayed terminal would show it: text and attributes of
// every cell that fits.
void ExpectTerminalShows(const test::TerminalReplay& term, const ScreenModel& screen, int columns,
                         int rows) {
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

// A change handed over right after a frame, inside the frame interval, is
// drawn all the same once the interval has passed, though nothing calls the
// display again (the program waits for the disk, say).
TEST(TerminalDisplay, AChangeIsDrawnWithoutAnotherCall) {
  Pty pty;
  ScreenModel screen;
  TerminalDisplay display(pty.slave());
  screen.PutText("first");
  display.Refresh(screen, true);
  const uint64_t first = display.BytesSent();
  screen.PutText(" second");
  display.Refresh(screen, false);
  for (int i = 0; i < 200 && display.BytesSent() == first; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  test::TerminalReplay term(80, 25);
  term.Play(pty.TakeNew(display.BytesSent()));
  EXPECT_EQ(term.Row(1), "first second");
  display.Finish(screen);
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

// The text that terminal lines first .. first+fold-1 show together, as one
// model row: cut to 80 cells, trailing blanks removed.
std::string FoldedRow(const test::TerminalReplay& term, int first, int fold, int columns) {
  std::string text;
  int cells = 0, keep = 0;
  for (int l = first; l < first + fold; ++l) {
    for (int c = 1; c <= columns && cells < ScreenModel::kColumns; ++c, ++cells) {
      text += term.At(c, l).ch;
      if (term.At(c, l).ch != " ") keep = static_cast<int>(text.size());
    }
  }
  return text.substr(0, static_cast<size_t>(keep));
}

// Writes row `r` of the model full of text that tells it from every other.
void FillRow(ScreenModel& screen, int r, int length = 80) {
  screen.GoTo(1, r);
  std::string text = "row " + std::to_string(r) + ":";
  while (static_cast<int>(text.size()) < length)
    text += static_cast<char>('a' + (text.size() * r) % 26);
  for (int i = 0; i < length; ++i) screen.Put(static_cast<uint8_t>(text[i]));
}

// In a terminal smaller than the model, whatever row the cursor stands on
// is shown whole (folded over lines where the terminal is narrower than 80),
// with the terminal cursor on its cell, and the status row stays on the
// last lines.
TEST(TerminalDisplay, SmallTerminalKeepsTheCursorRowAndTheStatusRowInView) {
  struct Size {
    int columns, rows;
  };
  const Size sizes[] = {{40, 12}, {80, 24}, {100, 10}, {79, 24}, {27, 20}, {40, 4}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    Pty pty(size.columns, size.rows);
    ScreenModel screen;
    for (int r = 1; r <= 25; ++r) FillRow(screen, r, r == 25 ? 60 : 79);
    TerminalDisplay display(pty.slave());
    test::TerminalReplay term(size.columns, size.rows);
    const int width = std::min(size.columns, 80);
    const int fold = (80 + width - 1) / width;
    const int last = size.rows / fold * fold;  // the last line in use
    // The cursor wanders down, back up and onto the status row; the text
    // under it changes as it goes.
    for (int row : {3, 9, 17, 24, 12, 1, 25, 20}) {
      SCOPED_TRACE("cursor on row " + std::to_string(row));
      FillRow(screen, row, 40 + row);
      screen.GoTo(7, row);
      display.Refresh(screen, true);
      term.Play(pty.TakeNew(display.BytesSent()));
      const int cursor_line = term.CursorRow() - 6 / width;
      ASSERT_GE(cursor_line, 1);
      EXPECT_EQ(FoldedRow(term, cursor_line, fold, width), screen.RowText(row));
      EXPECT_EQ(term.CursorColumn(), 6 % width + 1);
      if (last > fold) {
        EXPECT_EQ(FoldedRow(term, last - fold + 1, fold, width), screen.RowText(25));
      }
    }
    display.Finish(screen);
  }
}

// A terminal too small for even one folded row shows the lines of it that
// hold the cursor: a question's "[Y,N]" and the cursor after it are in
// view, and a new message from column 1 brings its start back.
TEST(TerminalDisplay, ATerminalSmallerThanOneRowFollowsTheCursorColumn) {
  struct Size {
    int columns, rows;
  };
  const std::string question = "About to process 1 files occupying 3 bytes.  Proceed [Y,N]? : ";
  for (const Size& size : {Size{10, 3}, Size{20, 2}, Size{7, 5}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    Pty pty(size.columns, size.rows);
    ScreenModel screen;
    TerminalDisplay display(pty.slave());
    test::TerminalReplay term(size.columns, size.rows);
    // What the terminal shows in reading order, up to its cursor.
    auto up_to_cursor = [&] {
      std::string text;
      for (int l = 1; l <= term.CursorRow(); ++l) {
        const int end = l == term.CursorRow() ? term.CursorColumn() - 1 : size.columns;
        for (int c = 1; c <= end; ++c) text += term.At(c, l).ch;
      }
      return text;
    };
    screen.GoTo(1, 5);
    for (char c : question) screen.Put(static_cast<uint8_t>(c));
    display.Refresh(screen, true);
    term.Play(pty.TakeNew(display.BytesSent()));
    ASSERT_GE(term.CursorRow(), 1);
    ASSERT_LE(term.CursorRow(), size.rows);
    ASSERT_LE(term.CursorColumn(), size.columns + 1);
    EXPECT_TRUE(up_to_cursor().ends_with("[Y,N]? : ")) << up_to_cursor();

    screen.GoTo(1, 6);
    for (char c : std::string("Files will not be removed!")) screen.Put(static_cast<uint8_t>(c));
    screen.GoTo(1, 6);
    display.Refresh(screen, true);
    term.Play(pty.TakeNew(display.BytesSent()));
    EXPECT_EQ(term.CursorRow(), 1);
    EXPECT_EQ(term.CursorColumn(), 1);
    EXPECT_EQ(term.At(1, 1).ch, "F");
    display.Finish(screen);
  }
}

// A model that scrolled is sent as a scroll of the terminal's lines and the
// new rows, not as a whole new screen; in a terminal taller than the model
// only the model's lines move.
TEST(TerminalDisplay, AScrolledModelIsSentAsAScroll) {
  for (int rows : {25, 30}) {
    SCOPED_TRACE(rows);
    Pty pty(80, rows);
    ScreenModel screen;
    for (int r = 1; r <= 25; ++r) FillRow(screen, r, 70);
    TerminalDisplay display(pty.slave());
    test::TerminalReplay term(80, rows);
    term.Play(pty.TakeNew(display.BytesSent()));  // the clear at the start
    term.Play("\x1b[30H below the model");        // must stay where it is
    display.Refresh(screen, true);
    term.Play(pty.TakeNew(display.BytesSent()));
    const uint64_t whole = display.BytesSent();
    for (int lines = 1; lines <= 3; ++lines) {
      const uint64_t before = display.BytesSent();
      screen.GoTo(1, 25);
      for (int i = 0; i < lines; ++i) {
        for (char c : std::string("\r\nnew line ") + std::to_string(i))
          screen.Put(static_cast<uint8_t>(c));
      }
      display.Refresh(screen, true);
      term.Play(pty.TakeNew(display.BytesSent()));
      ExpectTerminalShows(term, screen, 80, 25);
      EXPECT_LT(display.BytesSent() - before, whole / 10) << lines << " lines";
    }
    if (rows == 30) {
      EXPECT_EQ(term.Row(30), " below the model");
    }
    display.Finish(screen);
  }
}

// Random writes, scrolls, moves and attributes, drawn at random moments:
// after every frame the terminal shows the model exactly.
TEST(TerminalDisplay, EveryFrameShowsTheModelExactly) {
  for (int rows : {25, 26}) {
    SCOPED_TRACE(rows);
    Pty pty(80, rows);
    ScreenModel screen;
    TerminalDisplay display(pty.slave());
    test::TerminalReplay term(80, rows);
    uint32_t seed = 12345u + static_cast<uint32_t>(rows);
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    const uint8_t attrs[] = {0x07, 0x0F, 0x1E, 0x70, 0x4F};
    for (int frame = 0; frame < 300; ++frame) {
      for (uint32_t op = next(40); op > 0; --op) {
        switch (next(6)) {
          case 0:
            screen.GoTo(static_cast<int>(next(80)) + 1, static_cast<int>(next(25)) + 1);
            break;
          case 1:
            screen.SetAttribute(attrs[next(5)]);
            break;
          case 2:
            screen.Put(next(2) ? 10 : 13);
            break;
          case 3:
            screen.ClearToLineEnd();
            break;
          default: {
            uint8_t b = static_cast<uint8_t>(next(256));
            screen.Put(b == 7 || b == 8 || b == 10 || b == 13 ? '#' : b);
          }
        }
      }
      display.Refresh(screen, true);
      term.Play(pty.TakeNew(display.BytesSent()));
      ExpectTerminalShows(term, screen, 80, 25);
      ASSERT_FALSE(HasFailure()) << "frame " << frame;
      ASSERT_EQ(term.CursorColumn(), screen.Column());
      ASSERT_EQ(term.CursorRow(), screen.Row());
    }
    display.Finish(screen);
  }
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
  kill(getpid(), SIGWINCH);  // the pty is not our terminal, so say so ourselves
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
    Pty pty(80, 25, false);
    const tcflag_t before = LocalModes(pty.slave());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child != 0) pty.StartReading();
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
  Pty pty(80, 25, false);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child != 0) pty.StartReading();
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
