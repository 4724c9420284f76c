#include "platform/terminal/terminal_display.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/terminal/fatal_signals.h"
#include "platform/terminal/terminal_frame.h"
#include "platform/posix/write_all.h"

namespace nv {

namespace {

// Autowrap back on, cursor visible, attributes reset.
constexpr char kRestoreModes[] = "\x1b[0m\x1b[?7h\x1b[?25h";

constexpr int64_t kFrameGap = std::chrono::nanoseconds(TerminalDisplay::kFrameInterval).count();

int64_t Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The signals the display's thread takes: Ctrl-Z, fg and a resize.
sigset_t TerminalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, sig);
  return set;
}

}  // namespace

TerminalDisplay::TerminalDisplay(int fd, bool ascii) : fd_(fd), ascii_(ascii) {
  if (tcgetattr(fd_, &savedModes_) == 0) {
    haveModes_ = true;
    rawModes_ = savedModes_;
    rawModes_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    rawModes_.c_lflag |= ISIG;
    rawModes_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    rawModes_.c_cc[VMIN] = 1;
    rawModes_.c_cc[VTIME] = 0;
    rawModes_.c_cc[VQUIT] = _POSIX_VDISABLE;

    // The terminal is put back before any signal ends the program.
    FatalSignals::Install();
    FatalSignals::ArmTerminal(fd_, savedModes_, kRestoreModes);
  }
  if (haveModes_) tcsetattr(fd_, TCSANOW, &rawModes_);
  // Start on a clear terminal; the first frame draws the whole model.
  Send("\x1b[0m\x1b[H\x1b[2J");

  // The thread starts with every signal blocked, so the program's own
  // waits still wake for Ctrl-C and a hang-up; this thread keeps the
  // terminal's signals blocked, for the display's thread to take them.
  const sigset_t terminal = TerminalSignals();
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &oldMask_);
  signals_.Reset(signalfd(-1, &terminal, SFD_NONBLOCK | SFD_CLOEXEC));
  wake_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (signals_.valid() && wake_.valid()) {
    try {
      thread_ = std::thread(&TerminalDisplay::DrawLoop, this);
    } catch (const std::system_error&) {
      // No thread to be had: frames are drawn by Refresh itself.
    }
  }
  sigset_t mine = oldMask_;
  if (thread_.joinable()) {
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&mine, sig);
  } else if (haveModes_) {
    // Nothing would take a stop: the suspend key is switched off instead.
    rawModes_.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(fd_, TCSANOW, &rawModes_);
  }
  pthread_sigmask(SIG_SETMASK, &mine, nullptr);
}

TerminalDisplay::~TerminalDisplay() { Restore(); }

void TerminalDisplay::Restore() {
  if (finished_) return;
  finished_ = true;
  const bool threaded = thread_.joinable();
  StopThread();
  FatalSignals::DisarmTerminal();
  // Stopped with the terminal already given back, or in the background:
  // nothing more to put back.
  if (!suspended_) {
    Send(kRestoreModes);
    if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
  }
  // A Ctrl-Z that came meanwhile stops the process now, with the terminal
  // put back.
  if (threaded) pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

void TerminalDisplay::StopThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    Wake();
  }
  thread_.join();
}

void TerminalDisplay::Wake() {
  const uint64_t one = 1;
  ssize_t ignored = write(wake_.get(), &one, sizeof one);
  (void)ignored;  // the counter is already raised: the thread wakes anyway
}

void TerminalDisplay::Send(const std::string& bytes) {
  if (broken_) return;
  // A signal that ends the program has put the terminal back: nothing more
  // goes to it.
  if (!FatalSignals::BeginTerminalWrite()) {
    broken_ = true;
    return;
  }
  size_t written = 0;
  const int error = WriteAll(fd_, bytes.data(), bytes.size(), written);
  FatalSignals::EndTerminalWrite();
  bytesSent_ += written;
  if (error == 0) return;
  // The terminal has gone or refuses: nothing more can be shown. A hung-up
  // terminal (EIO) ends the run as a hang-up.
  broken_ = true;
  if (error == EIO) FatalSignals::NoteHangup();
}

void TerminalDisplay::LockModel() {
  if (thread_.joinable()) modelLock_.lock();
}

void TerminalDisplay::UnlockModel() {
  if (thread_.joinable()) modelLock_.unlock();
}

void TerminalDisplay::Refresh(const ScreenModel& screen, bool force) {
  if (finished_) return;
  const bool changed =
      !handedAny_ || screen.Generation() != handedGeneration_ || screen.Bells() != handedBells_;
  if (!thread_.joinable()) {
    const int64_t now = Now();
    if (!changed && !resized_) return;
    if (!force && haveFrame_ && now - lastFrame_ < kFrameGap) return;
    handedAny_ = true;
    handedGeneration_ = screen.Generation();
    handedBells_ = screen.Bells();
    Draw(screen);
    lastFrame_ = now;
    return;
  }
  if (changed) {
    if (&screen != model_) {
      std::lock_guard<std::mutex> lock(modelLock_);
      model_ = &screen;
    }
    handedAny_ = true;
    handedGeneration_ = screen.Generation();
    handedBells_ = screen.Bells();
    // Already set, the change is taken with the others: the thread copies
    // the model only after it has cleared the flag. A thread that waits out
    // the frame interval looks at the flag then; one asleep until told is
    // told.
    if (!changed_) {
      changed_ = true;
      if (asleep_ && asleep_.exchange(false)) Wake();
    }
  }
  if (!force) return;
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t ticket = ++wanted_;
  Wake();
  drawn_.wait(lock, [&] { return done_ >= ticket || threadEnded_; });
}

void TerminalDisplay::DrawLoop() {
  for (;;) {
    uint64_t ticket = 0;
    bool forced = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
      forced = wanted_ > done_;
      ticket = wanted_;
    }
    const int64_t now = Now();
    // A resize before the first frame waits for it: that frame takes the size.
    const bool due =
        forced ||
        (!suspended_ && ((resized_ && haveFrame_) || (changed_ && now - lastFrame_ >= kFrameGap)));
    if (due) {
      WaitAndTakeSignals(0);  // a resize or a stop that has come goes first
      if (changed_.exchange(false)) {
        std::lock_guard<std::mutex> lock(modelLock_);
        frame_ = *model_;
      }
      if (!suspended_) {
        Draw(frame_);
        lastFrame_ = now;
      }
      if (forced) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = ticket;
        drawn_.notify_all();
      }
      continue;
    }
    int timeout = -1;
    if (changed_ && !suspended_) {
      timeout = static_cast<int>((lastFrame_ + kFrameGap - now + 999'999) / 1'000'000);
    } else {
      // Asleep until told: a change that came meanwhile is not slept over.
      asleep_ = true;
      if (changed_ && !suspended_) {
        asleep_ = false;
        continue;
      }
    }
    WaitAndTakeSignals(timeout);
    asleep_ = false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  threadEnded_ = true;
  drawn_.notify_all();
}

void TerminalDisplay::WaitAndTakeSignals(int timeout_ms) {
  if (timeout_ms != 0) {
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {signals_.get(), POLLIN, 0}};
    poll(fds, 2, timeout_ms);
  }
  uint64_t count = 0;
  ssize_t ignored = read(wake_.get(), &count, sizeof count);
  (void)ignored;  // nothing to read: not woken, only timed out
  struct signalfd_siginfo info {};
  while (read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    TakeSignal(static_cast<int>(info.ssi_signo));
  }
}

void TerminalDisplay::TakeSignal(int sig) {
  switch (sig) {
    case SIGWINCH:
      resized_ = true;
      break;
    case SIGTSTP:
      Suspend();
      break;
    case SIGCONT:
      Resume();
      break;
    default:
      break;
  }
}

void TerminalDisplay::Suspend() {
  // Started with stops ignored: a Ctrl-Z changes nothing.
  struct sigaction action {};
  if (sigaction(SIGTSTP, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return;
  if (!suspended_) {
    Send((haveFrame_ ? ParkBelow(frame_) : std::string()) + kRestoreModes);
    if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
    suspended_ = true;
  }
  // The stop the key asked for: SIGTSTP with its default action, to this
  // thread alone (the others keep it blocked), stops the whole process.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  pthread_kill(pthread_self(), SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Continued, the SIGCONT waits to be taken. Without one the process was
  // not stopped (a process group without a shell to continue it): it goes
  // on at once.
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  if (!sigismember(&pending, SIGCONT)) Resume();
}

void TerminalDisplay::Resume() {
  // Continued in the background (bg): the terminal is the shell's until fg
  // continues the program again.
  const pid_t foreground = tcgetpgrp(fd_);
  if (foreground != -1 && foreground != getpgrp()) {
    suspended_ = true;
    return;
  }
  if (haveModes_) tcsetattr(fd_, TCSANOW, &rawModes_);
  suspended_ = false;
  resized_ = true;  // the shell wrote over the screen: all of it again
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
  if (resized_) {
    resized_ = false;
    TakeSize();
    placement_.SetSize(columns_, rows_);
    // The terminal is clear at the first frame; after a resize or a stop it
    // may show anything, so it is cleared and drawn in full.
    if (haveFrame_) out += "\x1b[0m\x1b[H\x1b[2J";
    shown_ = TerminalGrid(placement_.Columns(), placement_.Lines());
  }
  placement_.Follow(screen.Row(), screen.Column());
  const size_t before = out.size();
  AppendFrame(shown_, placement_.Render(screen), placement_.ScrollTop(), placement_.ScrollBottom(),
              out, ascii_);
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
  shownBells_ = screen.Bells();
  haveFrame_ = true;
}

std::string TerminalDisplay::ParkBelow(const ScreenModel& screen) const {
  // Column 1 of the line below the cursor row; at the bottom the line feed
  // scrolls the terminal, so the shell prompt comes below the screen.
  std::string out;
  const int last_line = placement_.LineOf(screen.Row()) + placement_.Fold() - 1;
  AppendCursorMove(out, 1, std::clamp(last_line, 1, placement_.Lines()));
  out += "\r\n";
  return out;
}

void TerminalDisplay::Finish(const ScreenModel& screen) {
  if (finished_) return;
  Refresh(screen, true);
  StopThread();
  if (!suspended_) Send(ParkBelow(screen));
  Restore();
}

}  // namespace nv
