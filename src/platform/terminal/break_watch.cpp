#include "platform/terminal/break_watch.h"

#include <signal.h>

namespace nv {

void BreakWatch::OnInterrupt(int) { requested_ = 1; }

void BreakWatch::Install() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace nv
