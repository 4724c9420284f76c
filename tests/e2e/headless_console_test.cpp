// The real binary without a terminal: keys come from standard input, and a
// key needed after its end acts as Ctrl-Break.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/record_check.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// Runs norvakel in a new session (so /dev/tty cannot be opened) with the
// given standard input; its exit code.
int RunHeadless(const TempDir& dir, const std::string& args, const std::string& input) {
  return ProgramRun(dir.path())
      .Drive('C', dir.path())
      .Args(args)
      .Streams("<" + input + " >" + ShellQuote(dir / "out.txt") + " 2>&1")
      .Run()
      .exit;
}

// Nobody reads the screen without a terminal: the usage text goes to the
// standard output, the pause between its pages takes no key, and the run
// ends with 1, as on a terminal.
TEST(HeadlessConsole, UsageGoesToStandardOutputWithoutWaitingForAKey) {
  TempDir dir;
  EXPECT_EQ(RunHeadless(dir, "", "/dev/null"), 1);
  const std::string out = dir.ReadFile("out.txt");
  EXPECT_EQ(out.rfind("Norvakel, version ", 0), 0u) << out;
  for (const char* line : {"\nNORVAKEL deletes selected files and/or directories on a\n",
                           "\n          IMPORTANT: All options except 'C' are OFF by default.\n",
                           "\nEXAMPLE: NORVAKEL  -SON -LON  C:\\ANYFILE.*\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  EXPECT_EQ(out.find("Press a key"), std::string::npos) << out;
  std::string screen = dir.ReadFile("screen.txt");
  EXPECT_NE(screen.find("EXAMPLE: NORVAKEL  -SON -LON  C:\\ANYFILE.*\n"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("^C"), std::string::npos) << screen;
}

// A key waiting on standard input changes nothing: the pause takes none.
TEST(HeadlessConsole, UsageWithAKeyOnStandardInputEndsTheSameWay) {
  TempDir dir;
  dir.WriteFile("keys", "\x1b[11~");
  EXPECT_EQ(RunHeadless(dir, "", ShellQuote(dir / "keys")), 1);
  std::string screen = dir.ReadFile("screen.txt");
  EXPECT_NE(screen.find("EXAMPLE: NORVAKEL  -SON -LON  C:\\ANYFILE.*\n"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("^C"), std::string::npos) << screen;
}

TEST(HeadlessConsole, AScreenFileThatCannotBeWrittenIsReported) {
  TempDir dir;
  std::string command =
      "setsid -w " + std::string(NV_BINARY) + " " + ShellQuote("--drive=C:" + dir.path()) + " " +
      ShellQuote("--screen=" + (dir / "missing/screen.txt")) + " -S+ </dev/null >" +
      ShellQuote(dir / "out.txt") + " 2>" + ShellQuote(dir / "err.txt");
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // the run itself went well
  EXPECT_EQ(dir.ReadFile("err.txt").rfind(
                "norvakel: cannot write the screen to " + (dir / "missing/screen.txt"), 0),
            0u)
      << dir.ReadFile("err.txt");
}

// Files in `dir` and below it.
size_t CountFiles(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// A recursive clean of 2,000 files of 16 KiB (each synced before its cut,
// so it takes a while), sent `sig` once its first file is gone.
struct SignalledRun {
  int status = 0;
  size_t left_at_signal = 0;
  size_t left_at_end = 0;
};
SignalledRun CleanAndSignal(const TempDir& dir, int sig) {
  const std::string tree = dir / "tree";
  const std::string data(16 * 1024, 'x');
  for (int i = 0; i < 2000; ++i) {
    dir.WriteFile("tree/D" + std::to_string(i / 100) + "/F" + std::to_string(i % 100) + ".DAT",
                  data);
  }
  const std::string drive = "--drive=C:" + tree;
  const std::string screen = "--screen=" + (dir / "screen.txt");
  const std::string record = "--record=" + (dir / "run.jsonl");
  const char* argv[] = {NV_BINARY, drive.c_str(), screen.c_str(), record.c_str(), "-S+",
                        "-C-",     "-L+",         "C:\\*.*",      nullptr};
  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal: the console runs in memory
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    execv(argv[0], const_cast<char**>(argv));
    _exit(127);
  }
  SignalledRun run;
  while (CountFiles(tree) == 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Stopped while the files are counted, the signal waiting when it goes on.
  kill(child, SIGSTOP);
  waitpid(child, &run.status, WUNTRACED);
  run.left_at_signal = CountFiles(tree);
  kill(child, sig);
  kill(child, SIGCONT);
  waitpid(child, &run.status, 0);
  run.left_at_end = CountFiles(tree);
  return run;
}

// A hang-up ends the run at once, as Ctrl-Break does: nothing more is
// deleted, the exit code is 255, and the screen file holds the last screen.
TEST(HeadlessConsole, AHangUpEndsTheRunAsCtrlBreakAndWritesTheScreenFile) {
  TempDir dir;
  SignalledRun run = CleanAndSignal(dir, SIGHUP);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  EXPECT_GT(run.left_at_end, 0u);
  // The file being cleaned when the signal came may still go.
  EXPECT_GE(run.left_at_end + 1, run.left_at_signal);
  std::string screen = dir.ReadFile("screen.txt");
  EXPECT_NE(screen.find("^C"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Norvakel finished"), std::string::npos) << screen;
  // The record ends with the hang-up, after an entry for each file touched.
  EXPECT_EQ(RecordProblems(dir / "run.jsonl"), "");
  const std::string record = dir.ReadFile("run.jsonl");
  EXPECT_NE(record.find("\"ended\":\"hangup\",\"exitCode\":255,"), std::string::npos) << record;
  EXPECT_NE(record.find("\"outcome\":\"cleaned\""), std::string::npos);
}

// SIGTERM still ends the program at once, by the signal, but the screen
// file is written first: the screen as the signal found it.
TEST(HeadlessConsole, SigtermStillKillsButTheScreenFileIsWritten) {
  TempDir dir;
  SignalledRun run = CleanAndSignal(dir, SIGTERM);
  ASSERT_TRUE(WIFSIGNALED(run.status));
  EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
  EXPECT_GT(run.left_at_end, 0u);
  std::string screen = dir.ReadFile("screen.txt");
  EXPECT_EQ(screen.rfind("Norvakel, version 1.1 - Delete with clean option\n", 0), 0u) << screen;
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25) << screen;
  EXPECT_NE(screen.find("100%"), std::string::npos) << screen;
  // The handler writes the record's closing line, which counts every entry
  // line before it.
  EXPECT_EQ(RecordProblems(dir / "run.jsonl"), "");
  const std::string record = dir.ReadFile("run.jsonl");
  EXPECT_NE(record.find("\"ended\":\"signal\",\"exitCode\":null,"), std::string::npos) << record;
}

}  // namespace
}  // namespace nv::test
