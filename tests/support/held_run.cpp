/*
 * Starts the program through a shell in a child process, with a pipe as its standard input, and
 * watches it from outside through /proc, strace's trace file and waitpid. The constructor forks;
 * the waiting methods poll until the wanted state shows or the process has ended; Finish closes
 * the pipe, reaps the process and gathers the files. When traced, the child process is strace and
 * the program is a child of strace, so SIGCONT goes to the one and waitpid to the other.
 */
#include "support/held_run.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "support/fat_image_tools.h"
#include "support/program_run.h"
#include "support/strace.h"
#include "support/tmux_session.h"

namespace nv::test {

namespace {

// Waits, a bounded while, until `ready` holds or `ended` does. The bound
// only keeps a broken run from hanging the suite; no result depends on
// timing.
bool AwaitCondition(const std::function<bool()>& ready, const std::function<bool()>& ended) {
  // 3000 rounds of 10 ms give at least 30 seconds. `ready` is asked before `ended`, so a state
  // that a finished run left behind still counts.
  for (int i = 0; i < 3000; ++i) {
    if (ready()) return true;
    if (ended()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

HeldRun::HeldRun(const TempDir& work, const std::string& args, const std::string& syscall, int when,
                 const std::string& strace)
    : work_(work) {
  int fds[2];
  if (pipe(fds) != 0) return;
  trace_ = work / "trace.txt";
  ProgramRun run(work.path());
  run.Args(args).Input("");
  traced_ = !syscall.empty() || !strace.empty();
  if (traced_) {
    std::string launcher = StraceBinary() + " -f -qq -o " + ShellQuote(trace_);
    // With syscall "openat" and when 3 this adds `-e trace=openat -e
    // inject=openat:signal=SIGSTOP:when=3`, which stops the program at its third openat.
    if (!syscall.empty()) {
      launcher += " -e trace=" + syscall + " -e inject=" + syscall +
                  ":signal=SIGSTOP:when=" + std::to_string(when);
    }
    if (!strace.empty()) launcher += " " + strace;
    // The leak checker cannot run under ptrace.
    run.Env("ASAN_OPTIONS=detect_leaks=0").Launcher(launcher);
  }
  // exec lets the command take over the shell's process, so pid_ stays the one to signal and reap.
  const std::string command = "exec " + run.Command();
  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    dup2(fds[0], 0);
    close(fds[0]);
    // A write end left open here would keep the program from seeing end of input after Finish
    // closes the parent's.
    close(fds[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  keys_ = fds[1];
}

HeldRun::~HeldRun() {
  if (keys_ >= 0) close(keys_);
  if (pid_ > 0 && !finished_) {
    kill(pid_, SIGKILL);
    // Killing strace does not by itself kill a stopped program, so a known one gets its own
    // SIGKILL.
    if (tracee_ > 0) kill(tracee_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

pid_t HeldRun::Program() {
  if (!traced_ || tracee_ > 0) return traced_ ? tracee_ : pid_;
  // strace starts short-lived children of its own to probe the kernel
  // before it starts the program: the program's is the one that runs it.
  std::istringstream children(
      ReadBytes("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children"));
  for (pid_t child = 0; children >> child;) {
    const std::string comm = ReadBytes("/proc/" + std::to_string(child) + "/comm");
    if (comm.starts_with("norvakel")) return tracee_ = child;
  }
  return -1;
}

bool HeldRun::WaitInCall(long number) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> since;
  return AwaitCondition(
      [&] {
        const pid_t program = Program();
        if (program <= 0) return false;
        std::istringstream call(ReadBytes("/proc/" + std::to_string(program) + "/syscall"));
        long now = -1;
        call >> now;
        if (now != number) {
          since.reset();
          return false;
        }
        if (!since) since = Clock::now();
        // 300 ms in the one call: far longer than any call that is not held,
        // however loaded the machine.
        return Clock::now() - *since >= std::chrono::milliseconds(300);
      },
      [&] { return Ended(); });
}

bool HeldRun::WaitForQuestion() {
  return AwaitCondition(
      [&] {
        std::istringstream call(ReadBytes("/proc/" + std::to_string(Program()) + "/syscall"));
        long number = -1;
        std::string fds, count, timeout;
        call >> number >> fds >> count >> timeout;
        // The fields are the call number and its arguments in hex: one descriptor, then poll's
        // timeout of -1, as 32 or 64 bits, or ppoll's null timeout pointer.
        if (count != "0x1") return false;
#ifdef SYS_poll
        if (number == SYS_poll) return timeout == "0xffffffff" || timeout == "0xffffffffffffffff";
#endif
        return number == SYS_ppoll && timeout == "0x0";
      },
      [&] { return Ended(); });
}

bool HeldRun::WaitForStop() {
  bool stopped = AwaitCondition(
      [&] { return ReadBytes(trace_).find("--- stopped by SIGSTOP ---") != std::string::npos; },
      [&] { return Ended(); });
  if (!stopped) return false;
  std::istringstream children(
      ReadBytes("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children"));
  children >> tracee_;
  return tracee_ > 0;
}

void HeldRun::Continue() {
  if (tracee_ > 0) kill(tracee_, SIGCONT);
}

void HeldRun::Type(const std::string& keys) {
  ssize_t n = write(keys_, keys.data(), keys.size());
  (void)n;
}

bool HeldRun::Ended() {
  // Once reaped, the pid must not be waited for again; status_ keeps the result for Finish.
  if (!finished_ && waitpid(pid_, &status_, WNOHANG) == pid_) finished_ = true;
  return finished_;
}

bool HeldRun::TraceRefused() {
  return Ended() &&
         ReadBytes(work_ / "err.txt").find("Operation not permitted") != std::string::npos;
}

// A program held by SIGSTOP needs Continue first, or the wait here does not end. The files are
// read after the wait, so the output is complete; a run killed by a signal gives exit -1.
HeldRun::Result HeldRun::Finish() {
  close(keys_);
  keys_ = -1;
  if (!finished_) waitpid(pid_, &status_, 0);
  finished_ = true;
  Result r;
  r.exit = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  r.screen = ReadBytes(work_ / "screen.txt");
  r.out = ReadBytes(work_ / "out.txt");
  r.err = ReadBytes(work_ / "err.txt");
  r.trace = ReadBytes(trace_);
  return r;
}

}  // namespace nv::test
