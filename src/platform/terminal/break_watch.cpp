#include "platform/terminal/break_watch.h"

#include <signal.h>

namespace nv {

namespace {

// Set by the SIGINT handler, read by the console.
volatile sig_atomic_t break_requested = 0;

void OnInterrupt(int) { break_requested = 1; }

}  // namespace

void BreakWatch::Install() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
  sigaction(SIGINT, &sa, nullptr);
}

bool BreakWatch::Requested() { return break_requested != 0; }
void BreakWatch::Request() { break_requested = 1; }
void BreakWatch::Reset() { break_requested = 0; }

}  // namespace nv
