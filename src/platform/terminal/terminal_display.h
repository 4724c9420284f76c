#pragma once

#include <termios.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>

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
// the model's cursor and restores the terminal modes. The terminal's quit and suspend
// keys are switched off while it is in use: either would leave the terminal
// in raw mode behind a dead or stopped program.
class TerminalDisplay : public Display {
 public:
  // Takes over `fd` (which stays the caller's): raw input without echo, line
  // signals kept, so Ctrl-C still raises SIGINT. Restores the modes on
  // Finish, on every signal that would end the process (FatalSignals: SIGTERM,
  // SIGHUP, SIGQUIT, an abort, a crash), and from the destructor.
  // With `ascii` (a locale whose character set is not UTF-8) every cell
  // that is not printable ASCII is shown as "?".
  explicit TerminalDisplay(int fd, bool ascii = false);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void Refresh(const ScreenModel& screen, bool force) override;
  void Finish(const ScreenModel& screen) override;

  // Bytes sent to the terminal so far.
  uint64_t BytesSent() const { return bytesSent_; }

  static constexpr std::chrono::milliseconds kFrameInterval{33};

 private:
  void Draw(const ScreenModel& screen);
  // Takes the terminal's size again (kept when it cannot be told).
  void TakeSize();
  void Send(const std::string& bytes);
  // Puts back the saved modes and the signal handlers; safe to call twice.
  void Restore();

  int fd_;
  bool ascii_ = false;
  bool haveModes_ = false;
  struct termios savedModes_ {};
  bool finished_ = false;
  bool broken_ = false;  // the terminal refused a write; stop sending
  int columns_ = ScreenModel::kColumns;  // the terminal's size
  int rows_ = ScreenModel::kRows;
  TerminalPlacement placement_;
  bool haveFrame_ = false;
  TerminalGrid shown_;  // what the terminal shows
  int shownColumn_ = 0, shownLine_ = 0;  // where the last frame left the cursor
  uint64_t shownGeneration_ = ~0ull;
  uint64_t shownBells_ = 0;
  // The clock the frames are timed by, and the least time between two
  // frames on it: see FrameClock in the source.
  clockid_t frameClock_ = CLOCK_MONOTONIC;
  int64_t frameGap_ = 0;      // nanoseconds
  int64_t lastFrame_ = 0;     // nanoseconds on frameClock_
  uint64_t bytesSent_ = 0;
};

}  // namespace nv
