// A screen file that nobody reads (a FIFO without a reader) never holds the
// program: it is skipped with a line on standard error, at the normal end
// and on every signal that ends the run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/fat_image_tools.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

using namespace std::chrono_literals;

// Waits for `pid` to end, at most `limit`; its wait status, or -1 when it
// had not ended (it is then killed).
int WaitAtMost(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(ScreenFileFifo, AFifoWithoutAReaderIsSkippedAtTheNormalEnd) {
  TempDir work, drive;
  const std::string fifo = work / "screen.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // timeout: a run that hangs is ended and fails the test.
  const std::string command = "setsid -w timeout -s KILL 30 " + std::string(NV_BINARY) + " " +
                              ShellQuote("--drive=C:" + drive.path()) + " " +
                              ShellQuote("--screen=" + fifo) + " -C- 'C:\\*.BAK' </dev/null " +
                              ">/dev/null 2>" + ShellQuote(work / "err.txt");
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(work.ReadFile("err.txt"),
            "norvakel: cannot write the screen to " + fifo + ": No such device or address\n");
}

// The run waits at its question (its keys come from a pipe that stays open
// and empty) when the signal comes; the log shows when it is there.
TEST(ScreenFileFifo, EverySignalThatEndsTheRunEndsTheProgram) {
  struct Case {
    int signal;
    bool byTheSignal;  // ends by the signal itself, not with an exit code
    int exit;
  };
  for (const Case& c : {Case{SIGTERM, true, 0}, Case{SIGHUP, false, 255}}) {
    SCOPED_TRACE(c.signal);
    TempDir work, drive;
    drive.WriteFile("A.BAK", "a");
    const std::string fifo = work / "screen.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    const std::string driveOption = "--drive=C:" + drive.path();
    const std::string screenOption = "--screen=" + fifo;
    const std::string errFile = work / "err.txt";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();  // no controlling terminal: keys from standard input
      dup2(keys[0], 0);
      close(keys[0]);
      close(keys[1]);
      int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(NV_BINARY, NV_BINARY, driveOption.c_str(), screenOption.c_str(), "-GC:\\RUN.LOG",
            "C:\\*.BAK", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(keys[0]);
    bool asking = false;
    for (int i = 0; i < 3000 && !asking; ++i) {
      asking = drive.Exists("RUN.LOG") && Contains(drive.ReadFile("RUN.LOG"), "Proceed [Y,N]");
      if (!asking) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(asking);
    kill(pid, c.signal);
    const int status = WaitAtMost(pid, 30s);
    close(keys[1]);
    ASSERT_NE(status, -1) << "the program did not end";
    if (c.byTheSignal) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.exit);
      EXPECT_TRUE(
          Contains(work.ReadFile("err.txt"), "norvakel: cannot write the screen to " + fifo))
          << work.ReadFile("err.txt");
    }
    EXPECT_TRUE(drive.Exists("A.BAK"));
  }
}

}  // namespace
}  // namespace nv::test
