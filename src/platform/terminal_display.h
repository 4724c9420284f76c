#pragma once

#include <chrono>
#include <string>

#include "platform/display.h"
#include "platform/screen_model.h"

namespace nv {

// The screen model shown on a terminal (normally /dev/tty) on its normal
// screen: cleared at start, then only what changed is sent with ANSI
// sequences, at most about 60 frames a second unless forced. Autowrap is off
// and the cursor hidden while a frame is drawn. Finish draws the last frame,
// leaves the terminal cursor at column 1 of the line below the model's
// cursor and restores the terminal modes.
class TerminalDisplay : public Display {
 public:
  // Takes over `fd`: raw input without echo, line signals kept, so Ctrl-C
  // still raises SIGINT. Restores the modes on Finish, on SIGTERM and SIGHUP,
  // and from the destructor.
  explicit TerminalDisplay(int fd);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void Refresh(const ScreenModel& screen, bool force) override;
  void Finish(const ScreenModel& screen) override;

  // Bytes sent to the terminal so far.
  uint64_t BytesSent() const { return bytes_sent_; }

 private:
  void Draw(const ScreenModel& screen);
  void Send(const std::string& bytes);

  int fd_;
  bool finished_ = false;
  bool have_frame_ = false;
  ScreenModel shown_;
  uint64_t shown_generation_ = ~0ull;
  uint64_t shown_bells_ = 0;
  std::chrono::steady_clock::time_point last_frame_{};
  uint64_t bytes_sent_ = 0;
};

}  // namespace nv
