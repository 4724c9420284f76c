#pragma once

#include <atomic>

namespace nv {

// Watches for Ctrl-Break (Ctrl-C on a terminal, SIGINT). The signal handler
// only sets a flag; the console looks at it at the next key read or screen
// write. A signal handler can reach nothing but a process-wide flag, so this
// is the one piece of state that is not owned by the run.
class BreakWatch {
 public:
  // Installs the SIGINT handler (without SA_RESTART, so a blocked read wakes).
  static void Install();
  // Asked at every screen write: a read of the flag, in line.
  static bool Requested() { return requested_ != 0; }
  // For tests and for the headless end of input.
  static void Request() { requested_ = 1; }
  static void Reset() { requested_ = 0; }

 private:
  static void OnInterrupt(int);

  // Set by the SIGINT and SIGHUP handlers and by the display's thread, read
  // by the console.
  static inline std::atomic<int> requested_{0};
};

}  // namespace nv
