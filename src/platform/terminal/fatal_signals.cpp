#include "platform/terminal/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "platform/terminal/break_watch.h"
#include "platform/terminal/screen_file.h"

namespace nv {

namespace {

// The signals whose default action ends the process and that can come while
// the program runs: sent ones (SIGTERM, SIGHUP, SIGQUIT), std::terminate's
// abort, and the faults of a crash.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE,  SIGILL};
constexpr size_t kFatalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

bool installed = false;
struct sigaction old_actions[kFatalCount] {};
volatile sig_atomic_t hangup_ends_run = 0;

volatile sig_atomic_t terminal_armed = 0;
int terminal_fd = -1;
struct termios terminal_modes {};
const char* terminal_bytes = "";

// Set by the SIGHUP handler and by the display's thread, read by main.
std::atomic<int> hangup_seen{0};
static_assert(std::atomic<int>::is_always_lock_free);

// A write to the terminal under way, and the terminal taken back by a fatal
// signal: each side sets its own flag, then looks at the other's.
std::atomic<int> terminal_writing{0};
std::atomic<int> terminal_taken{0};

// Lets a write to the terminal under way end, for at most 100 ms (a
// terminal that takes nothing must not hold the program's end).
void WaitForTerminalWrite() {
  terminal_taken = 1;
  const struct timespec ms { 0, 1'000'000 };
  for (int i = 0; i < 100 && terminal_writing != 0; ++i) nanosleep(&ms, nullptr);
}

// Two buffers for the record's closing line: Set fills the one the handler
// does not read, then makes it the one to read.
volatile sig_atomic_t record_armed = 0;
int record_fd = -1;
char record_lines[2][RecordLineOnSignal::kMaxLine + 1];
size_t record_lengths[2] = {0, 0};
volatile sig_atomic_t record_current = 0;

volatile sig_atomic_t screen_armed = 0;
const char* screen_path = nullptr;
const ScreenModel* screen_model = nullptr;

// A fault the kernel raised for the instruction that is running: it comes
// again when the handler returns, under the action handed back.
bool IsFault(int sig, const siginfo_t* info) {
  const bool fault_kind = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
  return fault_kind && info != nullptr && info->si_code > 0;
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  if (sig == SIGHUP && hangup_ends_run) {
    hangup_seen = 1;
    BreakWatch::Request();
    return;
  }
  if (terminal_armed) WaitForTerminalWrite();
  if (record_armed) {
    record_armed = 0;
    const int i = record_current;
    if (record_lengths[i] > 0) {
      ssize_t ignored = write(record_fd, record_lines[i], record_lengths[i]);
      (void)ignored;
      fdatasync(record_fd);
    }
  }
  if (terminal_armed) {
    terminal_armed = 0;
    tcsetattr(terminal_fd, TCSANOW, &terminal_modes);
    ssize_t ignored = write(terminal_fd, terminal_bytes, strlen(terminal_bytes));
    (void)ignored;
  }
  if (screen_armed) {
    screen_armed = 0;
    WriteScreenFile(screen_path, *screen_model);
  }
  // Hand the signal on to whoever had it before: the default action, or a
  // sanitizer's report. A fault comes again by itself; any other signal is
  // sent again, and is delivered once this handler returns.
  for (size_t i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &old_actions[i], nullptr);
  }
  if (!IsFault(sig, info)) raise(sig);
}

}  // namespace

void FatalSignals::Install() {
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_sigaction = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  // One at a time: a second signal waits until the first has done its work.
  for (int sig : kFatalSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  for (size_t i = 0; i < kFatalCount; ++i) {
    sigaction(kFatalSignals[i], nullptr, &old_actions[i]);
    if (old_actions[i].sa_handler != SIG_IGN) sigaction(kFatalSignals[i], &sa, nullptr);
  }
}

void FatalSignals::EndRunOnHangup() { hangup_ends_run = 1; }

bool FatalSignals::HangupSeen() { return hangup_seen != 0; }

void FatalSignals::NoteHangup() {
  hangup_seen = 1;
  BreakWatch::Request();
}

bool FatalSignals::BeginTerminalWrite() {
  terminal_writing = 1;
  if (terminal_taken == 0) return true;
  terminal_writing = 0;
  return false;
}

void FatalSignals::EndTerminalWrite() { terminal_writing = 0; }

void RecordLineOnSignal::Arm(int fd) {
  record_fd = fd;
  record_armed = 1;
}

void RecordLineOnSignal::Set(const std::string& line) {
  if (line.size() + 1 > kMaxLine) return;
  const int next = 1 - record_current;
  std::memcpy(record_lines[next], line.data(), line.size());
  record_lines[next][line.size()] = '\n';
  record_lengths[next] = line.size() + 1;
  record_current = next;
}

void RecordLineOnSignal::Disarm() { record_armed = 0; }

SentSignalsHeld::SentSignalsHeld() {
  sigset_t sent;
  sigemptyset(&sent);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&sent, sig);
  sigprocmask(SIG_BLOCK, &sent, &old_);
}

SentSignalsHeld::~SentSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

void FatalSignals::ArmTerminal(int fd, const struct termios& modes, const char* restore_bytes) {
  terminal_armed = 0;
  terminal_fd = fd;
  terminal_modes = modes;
  terminal_bytes = restore_bytes;
  terminal_armed = 1;
}

void FatalSignals::DisarmTerminal() { terminal_armed = 0; }

ScreenFileOnSignal::ScreenFileOnSignal(const std::string& path, const ScreenModel& screen) {
  if (path.empty()) return;
  screen_path = path.c_str();
  screen_model = &screen;
  screen_armed = 1;
}

ScreenFileOnSignal::~ScreenFileOnSignal() { screen_armed = 0; }

}  // namespace nv
