// The real binary without a terminal: keys come from standard input, and a
// key needed after its end acts as Ctrl-Break.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// Runs norvakel in a new session (so /dev/tty cannot be opened) with the
// given standard input; its exit code.
int RunHeadless(const TempDir& dir, const std::string& args, const std::string& input) {
  std::string command = "setsid -w " + std::string(NV_BINARY) + " " +
                        ShellQuote("--drive=C:" + dir.path()) + " " +
                        ShellQuote("--screen=" + (dir / "screen.txt")) + " " + args + " <" +
                        input + " >" + ShellQuote(dir / "out.txt") + " 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeadlessConsole, UsagePauseWithoutInputEndsAsCtrlBreak) {
  TempDir dir;
  EXPECT_EQ(RunHeadless(dir, "", "/dev/null"), 255);
  std::string screen = dir.ReadFile("screen.txt");
  EXPECT_NE(screen.find("Press a key to continue^C\n"), std::string::npos) << screen;
}

TEST(HeadlessConsole, UsagePauseTakesAKeyFromStandardInput) {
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
  std::string command = "setsid -w " + std::string(NV_BINARY) + " " +
                        ShellQuote("--drive=C:" + dir.path()) + " " +
                        ShellQuote("--screen=" + (dir / "missing/screen.txt")) + " -S+ </dev/null >" +
                        ShellQuote(dir / "out.txt") + " 2>" + ShellQuote(dir / "err.txt");
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // the run itself went well
  EXPECT_EQ(dir.ReadFile("err.txt").rfind("norvakel: cannot write the screen to " +
                                              (dir / "missing/screen.txt"), 0),
            0u)
      << dir.ReadFile("err.txt");
}

}  // namespace
}  // namespace nv::test
