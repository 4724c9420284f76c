#pragma once

// The real binary held at a point of the test's choosing: waiting for a key
// at a question, or stopped by strace at a chosen system call. The test
// changes the disk there, then lets the run go on.

#include <sys/types.h>

#include <string>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace nv::test {

// The binary, started in a session of its own with standard input the read
// end of a pipe that the test holds open, optionally under strace with
// SIGSTOP injected right after call number `when` of `syscall`, and with
// the strace options `strace` (which alone also run it under strace). The
// screen file and both outputs go into `work` (screen.txt, out.txt,
// err.txt).
class HeldRun {
 public:
  HeldRun(const TempDir& work, const std::string& args, const std::string& syscall = "",
          int when = 0, const std::string& strace = "");
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Until the program blocks waiting for a key: a poll of one descriptor
  // without a time limit, which it makes at a question only.
  bool WaitForQuestion();
  // Until strace has stopped the program with the injected SIGSTOP.
  bool WaitForStop();
  // Until the program has stayed 300 ms in the system call `number`, as it
  // does in one that strace delays (delay_enter, of a second or more)
  // before the kernel looks at its arguments.
  bool WaitInCall(long number);
  void Continue();
  void Type(const std::string& keys);
  // True once the program (or strace) has ended; it is then reaped.
  bool Ended();
  // Where ptrace is refused, strace says so and runs nothing.
  bool TraceRefused();

  struct Result : RunResult {
    std::string trace;
  };
  // Ends standard input and waits for the program.
  Result Finish();

 private:
  const TempDir& work_;
  std::string trace_;
  pid_t pid_ = -1;
  pid_t tracee_ = -1;
  bool traced_ = false;
  // The program's own process: the tracee under strace.
  pid_t Program();
  int keys_ = -1;
  int status_ = 0;
  bool finished_ = false;
};

}  // namespace nv::test
