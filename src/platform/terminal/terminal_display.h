#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/unique_fd.h"
#include "platform/terminal/display.h"
#include "platform/terminal/screen_model.h"
#include "platform/terminal/terminal_placement.h"

namespace nv {

// The screen model shown on a terminal (normally /dev/tty) on its normal
// screen: cleared at start, then only what changed since the last frame is
// sent with ANSI sequences, at most about 30 frames a second unless forced.
// A terminal smaller than the model shows it as TerminalPlacement places it.
// Autowrap is off and the cursor hidden while a frame is drawn. Finish draws
// the last frame, leaves the terminal cursor at column 1 of the line below
// the model's cursor and restores the terminal modes.
//
// The frames are drawn by a thread of the display's own, which alone writes
// to the terminal while it runs: it takes a copy of the model (under the
// lock the console holds while it changes the model) and draws it within
// one frame interval of a change, even while the program waits for the
// disk. The thread also takes the terminal's signals: a resize
// redraws; Ctrl-Z (SIGTSTP) puts the terminal's modes back and the cursor
// below the screen before the process stops, and SIGCONT (fg) sets the modes
// again and redraws the whole screen. It takes no other signal, so Ctrl-C
// and a hang-up still wake the program's own waits. Where no thread can be
// started, Refresh draws on the caller's thread, and the suspend key is
// switched off. The terminal's quit key is switched off while the display
// is in use: it would leave the terminal in raw mode behind a dead program.
class TerminalDisplay : public Display {
 public:
  // Takes over `fd` (which stays the caller's): raw input without echo, line
  // signals kept, so Ctrl-C still raises SIGINT. Restores the modes on
  // Finish, on every signal that would end the process (FatalSignals: SIGTERM,
  // SIGHUP, SIGQUIT, an abort, a crash), and from the destructor. The
  // thread that builds it keeps SIGTSTP, SIGCONT and SIGWINCH blocked until
  // then: the display's thread takes them.
  // With `ascii` (a locale whose character set is not UTF-8) every cell
  // that is not printable ASCII is shown as "?".
  explicit TerminalDisplay(int fd, bool ascii = false);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // The model is read by the display's thread under this lock.
  void LockModel() override;
  void UnlockModel() override;
  // Tells the display's thread the model changed; with force, returns once
  // a frame of it has been sent.
  void Refresh(const ScreenModel& screen, bool force) override;
  void Finish(const ScreenModel& screen) override;

  // Bytes sent to the terminal so far.
  uint64_t BytesSent() const { return bytesSent_.load(); }

  static constexpr std::chrono::milliseconds kFrameInterval{33};

 private:
  // The display's thread: draws the model when it changed, at most once a
  // frame interval unless a frame is asked for, and acts on the terminal's
  // signals.
  void DrawLoop();
  // Waits at most timeout_ms (negative: until woken) for a wake-up or a
  // signal, and acts on the signals that came.
  void WaitAndTakeSignals(int timeout_ms);
  void TakeSignal(int sig);
  // Ctrl-Z: modes back, cursor below the screen, then the process stops.
  void Suspend();
  // After a stop: modes set again and the whole screen redrawn, once the
  // program is in the foreground of its terminal again.
  void Resume();
  void Wake();
  void StopThread();

  void Draw(const ScreenModel& screen);
  // The cursor to column 1 of the line below the model's cursor row.
  std::string ParkBelow(const ScreenModel& screen) const;
  // Takes the terminal's size again (kept when it cannot be told).
  void TakeSize();
  void Send(const std::string& bytes);
  // Puts back the saved modes and the signal mask; safe to call twice.
  void Restore();

  int fd_;
  bool ascii_ = false;
  bool haveModes_ = false;
  struct termios savedModes_ {};
  struct termios rawModes_ {};
  bool finished_ = false;
  sigset_t oldMask_{};  // the building thread's signal mask before

  // Shared between the program's thread and the display's.
  std::mutex modelLock_;                // over the model while it changes
  const ScreenModel* model_ = nullptr;  // under modelLock_
  std::atomic<bool> changed_{false};    // the model changed since it was taken
  std::atomic<bool> asleep_{false};     // the thread waits until woken
  std::mutex mutex_;                    // over what follows
  std::condition_variable drawn_;
  uint64_t wanted_ = 0;  // frames asked for (Refresh with force)
  uint64_t done_ = 0;    // of them, the ones sent
  bool stop_ = false;
  bool threadEnded_ = false;
  UniqueFd wake_;     // an eventfd that wakes the thread
  UniqueFd signals_;  // a signalfd for SIGTSTP, SIGCONT, SIGWINCH
  std::thread thread_;

  // The program's thread only: what it handed over last.
  bool handedAny_ = false;
  uint64_t handedGeneration_ = 0;
  uint64_t handedBells_ = 0;

  // The display's thread only while it runs; the program's after it ended.
  ScreenModel frame_;                    // the copy of the model being drawn
  bool resized_ = true;                  // take the size (and redraw in full) next frame
  bool suspended_ = false;               // stopped or in the background: nothing is sent
  bool broken_ = false;                  // the terminal refused a write; stop sending
  int columns_ = ScreenModel::kColumns;  // the terminal's size
  int rows_ = ScreenModel::kRows;
  TerminalPlacement placement_;
  bool haveFrame_ = false;
  TerminalGrid shown_;                   // what the terminal shows
  int shownColumn_ = 0, shownLine_ = 0;  // where the last frame left the cursor
  uint64_t shownBells_ = 0;
  int64_t lastFrame_ = 0;  // nanoseconds on CLOCK_MONOTONIC

  std::atomic<uint64_t> bytesSent_{0};
};

}  // namespace nv
