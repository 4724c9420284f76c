#include "platform/terminal/terminal_display.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "dos/cp437.h"
#include "platform/terminal/fatal_signals.h"
#include "platform/terminal/terminal_frame.h"
#include "platform/posix/write_all.h"

namespace nv {

namespace {

// Autowrap back on, cursor visible, attributes reset.
constexpr char kRestoreModes[] = "\x1b[0m\x1b[?7h\x1b[?25h";

// Set by the SIGWINCH handler, taken at the next frame.
volatile sig_atomic_t resized = 0;

struct sigaction old_winch {};

void OnResize(int) { resized = 1; }

// The model changes several times for every entry, and each change asks
// whether a frame is due: the coarse monotonic clock answers that for a
// fraction of what the fine one costs. It lags the time by up to its
// resolution, so the gap between two frames on it is the frame interval
// plus that resolution: never more than about 30 frames a second. Where the
// coarse clock is missing or too coarse, the fine one is taken.
void FrameClock(clockid_t& clock, int64_t& gap) {
  constexpr int64_t kNanos = std::chrono::nanoseconds(TerminalDisplay::kFrameInterval).count();
  struct timespec res {};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && res.tv_sec == 0 &&
      res.tv_nsec <= 10'000'000) {
    clock = CLOCK_MONOTONIC_COARSE;
    gap = kNanos + res.tv_nsec;
  } else {
    clock = CLOCK_MONOTONIC;
    gap = kNanos;
  }
}

int64_t NowOn(clockid_t clock) {
  struct timespec ts {};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, bool ascii) : fd_(fd), ascii_(ascii) {
  FrameClock(frameClock_, frameGap_);
  if (tcgetattr(fd_, &savedModes_) == 0) {
    haveModes_ = true;
    struct termios raw = savedModes_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;

    // The terminal is put back before any signal ends the program.
    FatalSignals::Install();
    FatalSignals::ArmTerminal(fd_, savedModes_, kRestoreModes);
    tcsetattr(fd_, TCSANOW, &raw);
  }
  struct sigaction wa {};
  wa.sa_handler = OnResize;
  sigemptyset(&wa.sa_mask);
  wa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &wa, &old_winch);
  resized = 1;  // take the size at the first frame
  // Start on a clear terminal; the first frame draws the whole model.
  Send("\x1b[0m\x1b[H\x1b[2J");
}

TerminalDisplay::~TerminalDisplay() { Restore(); }

void TerminalDisplay::Restore() {
  if (finished_) return;
  finished_ = true;
  Send(kRestoreModes);
  if (haveModes_) {
    FatalSignals::DisarmTerminal();
    tcsetattr(fd_, TCSANOW, &savedModes_);
  }
  sigaction(SIGWINCH, &old_winch, nullptr);
}

void TerminalDisplay::Send(const std::string& bytes) {
  if (broken_) return;
  size_t written = 0;
  // A failed write means the terminal has hung up or gone: nothing more can
  // be shown.
  if (WriteAll(fd_, bytes.data(), bytes.size(), written) != 0) broken_ = true;
  bytesSent_ += written;
}

void TerminalDisplay::Refresh(const ScreenModel& screen, bool force) {
  if (finished_) return;
  const bool changed = resized || !haveFrame_ || screen.Generation() != shownGeneration_ ||
                       screen.Bells() != shownBells_;
  if (!changed) return;
  const int64_t now = NowOn(frameClock_);
  if (!force && haveFrame_ && now - lastFrame_ < frameGap_) return;
  Draw(screen);
  lastFrame_ = now;
}

void TerminalDisplay::TakeSize() {
  struct winsize ws {};
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  columns_ = ws.ws_col;
  rows_ = ws.ws_row;
}

void TerminalDisplay::Draw(const ScreenModel& screen) {
  std::string out;
  out += "\x1b[?25l\x1b[?7l";
  if (resized) {
    resized = 0;
    TakeSize();
    placement_.SetSize(columns_, rows_);
    // The terminal is clear at the first frame; after a resize it may show
    // anything, so it is cleared and drawn in full.
    if (haveFrame_) out += "\x1b[0m\x1b[H\x1b[2J";
    shown_ = TerminalGrid(placement_.Columns(), placement_.Lines());
  }
  placement_.Follow(screen.Row(), screen.Column());
  const size_t before = out.size();
  AppendFrame(shown_, placement_.Render(screen), placement_.ScrollTop(), placement_.ScrollBottom(), out,
              ascii_);
  const bool cells_sent = out.size() != before;
  uint64_t bells = screen.Bells() - shownBells_;
  for (uint64_t i = 0; i < bells && i < 3; ++i) out += '\a';
  int column = 1, line = 1;
  placement_.Place(screen.Column(), screen.Row(), column, line);
  // Nothing to show (the change was outside the part in view): send nothing.
  if (cells_sent || bells > 0 || column != shownColumn_ || line != shownLine_) {
    AppendCursorMove(out, column, line);
    out += "\x1b[?7h\x1b[?25h";
    Send(out);
  }
  shownColumn_ = column;
  shownLine_ = line;
  shownGeneration_ = screen.Generation();
  shownBells_ = screen.Bells();
  haveFrame_ = true;
}

void TerminalDisplay::Finish(const ScreenModel& screen) {
  if (finished_) return;
  Refresh(screen, true);
  // Column 1 of the line below the cursor row; at the bottom the line feed
  // scrolls the terminal, so the shell prompt comes below the screen.
  std::string out;
  const int last_line = placement_.LineOf(screen.Row()) + placement_.Fold() - 1;
  AppendCursorMove(out, 1, std::clamp(last_line, 1, placement_.Lines()));
  out += "\r\n";
  Send(out);
  Restore();
}

}  // namespace nv
