#include "platform/console/terminal_display.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/cp437.h"

namespace nv {

namespace {

// Autowrap back on, cursor visible, attributes reset.
constexpr char kRestoreModes[] = "\x1b[0m\x1b[?7h\x1b[?25h";

// What the signal handlers need to put the terminal back. A handler can
// reach nothing but process-wide data; one display is active at a time.
volatile sig_atomic_t restore_armed = 0;
int restore_fd = -1;
struct termios restore_modes {};
volatile sig_atomic_t resized = 0;

struct sigaction old_winch {};

// The signals whose default action ends the process and that can come while
// the display holds the terminal: sent ones (SIGTERM, SIGHUP, SIGQUIT),
// std::terminate's abort, and the faults of a crash. The terminal is put back
// before any of them ends the program.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];
struct sigaction old_fatal[kFatalCount] {};

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  if (restore_armed) {
    restore_armed = 0;
    tcsetattr(restore_fd, TCSANOW, &restore_modes);
    ssize_t ignored = write(restore_fd, kRestoreModes, sizeof kRestoreModes - 1);
    (void)ignored;
  }
  // Hand the signal on to whoever had it before: the default action, or a
  // sanitizer's report. A fault the kernel raised comes again as soon as the
  // faulting instruction runs again; a signal that was sent is sent again,
  // and is delivered once this handler returns.
  for (size_t i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &old_fatal[i], nullptr);
  }
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void OnResize(int) { resized = 1; }

// PC colour order (blue, green, cyan, red, ...) to ANSI order.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// The SGR sequence that selects attribute `attr`.
void AppendAttribute(std::string& out, uint8_t attr) {
  const bool bright = attr & 0x08;
  const int fg = attr & 0x07;
  const int bg = (attr >> 4) & 0x07;  // bit 7 is blink, not shown
  if (fg == 7 && bg == 0) {
    out += bright ? "\x1b[0;1m" : "\x1b[0m";
    return;
  }
  out += "\x1b[0;";
  AppendNumber(out, (bright ? 90 : 30) + kAnsiOfPc[fg]);
  out += ';';
  AppendNumber(out, 40 + kAnsiOfPc[bg]);
  out += 'm';
}

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

}  // namespace

TerminalDisplay::TerminalDisplay(int fd) : fd_(fd) {
  if (tcgetattr(fd_, &saved_modes_) == 0) {
    have_modes_ = true;
    struct termios raw = saved_modes_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;

    restore_fd = fd_;
    restore_modes = saved_modes_;
    restore_armed = 1;
    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    for (size_t i = 0; i < kFatalCount; ++i) {
      // A signal the program was started ignoring (SIGHUP under nohup) stays
      // ignored.
      sigaction(kFatalSignals[i], nullptr, &old_fatal[i]);
      if (old_fatal[i].sa_handler != SIG_IGN) sigaction(kFatalSignals[i], &sa, nullptr);
    }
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
  if (have_modes_) {
    restore_armed = 0;
    tcsetattr(fd_, TCSANOW, &saved_modes_);
    for (size_t i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &old_fatal[i], nullptr);
  }
  sigaction(SIGWINCH, &old_winch, nullptr);
}

void TerminalDisplay::Send(const std::string& bytes) {
  size_t done = 0;
  while (!broken_ && done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      bytes_sent_ += static_cast<uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      broken_ = true;  // hung up or gone: nothing more can be shown
    }
  }
}

void TerminalDisplay::Refresh(const ScreenModel& screen, bool force) {
  if (finished_) return;
  const bool changed = resized || !have_frame_ || screen.Generation() != shown_generation_ ||
                       screen.Bells() != shown_bells_;
  if (!changed) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && have_frame_ && now - last_frame_ < kFrameInterval) return;
  Draw(screen);
  last_frame_ = now;
}

void TerminalDisplay::Draw(const ScreenModel& screen) {
  std::string out;
  out += "\x1b[?25l\x1b[?7l";
  bool full = !have_frame_;
  if (resized) {
    resized = 0;
    struct winsize ws {};
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows_ = std::min<int>(ws.ws_row, ScreenModel::kRows);
      columns_ = std::min<int>(ws.ws_col, ScreenModel::kColumns);
    }
    if (have_frame_) {
      out += "\x1b[0m\x1b[H\x1b[2J";
      full = true;
    }
  }
  // After a clear the terminal shows blanks in the default colours.
  const Cell blank{' ', ScreenModel::kNormalAttr};
  int attr = -1;           // the attribute the terminal is set to; -1 unknown
  int at_col = -1, at_row = -1;  // where the terminal cursor stands; -1 unknown
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= columns_; ++c) {
      const Cell& cell = screen.At(c, r);
      const Cell& before = full ? blank : shown_.At(c, r);
      if (cell == before) continue;
      if (at_row != r || at_col != c) AppendMove(out, c, r);
      if (cell.attr != attr) {
        AppendAttribute(out, cell.attr);
        attr = cell.attr;
      }
      AppendCp437AsUtf8(out, cell.ch);
      at_row = r;
      // With autowrap off the cursor stays in the last column.
      at_col = c < ScreenModel::kColumns ? c + 1 : -1;
    }
  }
  if (attr != ScreenModel::kNormalAttr && attr != -1) out += "\x1b[0m";
  uint64_t bells = screen.Bells() - shown_bells_;
  for (uint64_t i = 0; i < bells && i < 3; ++i) out += '\a';
  AppendMove(out, std::min(screen.Column(), columns_), std::min(screen.Row(), rows_));
  out += "\x1b[?7h\x1b[?25h";
  Send(out);
  shown_ = screen;
  shown_generation_ = screen.Generation();
  shown_bells_ = screen.Bells();
  have_frame_ = true;
}

void TerminalDisplay::Finish(const ScreenModel& screen) {
  if (finished_) return;
  Refresh(screen, true);
  // Column 1 of the line below the cursor row; at the bottom the line feed
  // scrolls the terminal, so the shell prompt comes below the screen.
  std::string out;
  AppendMove(out, 1, std::min(screen.Row(), rows_));
  out += "\r\n";
  Send(out);
  Restore();
}

}  // namespace nv
