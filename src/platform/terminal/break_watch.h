#pragma once

namespace nv {

// Watches for Ctrl-Break (Ctrl-C on a terminal, SIGINT). The signal handler
// only sets a flag; the console looks at it at the next key read or screen
// write. A signal handler can reach nothing but a process-wide flag, so this
// is the one piece of state that is not owned by the run.
class BreakWatch {
 public:
  // Installs the SIGINT handler (without SA_RESTART, so a blocked read wakes).
  static void Install();
  static bool Requested();
  // For tests and for the headless end of input.
  static void Request();
  static void Reset();
};

}  // namespace nv
