// Output that cannot be written is never a silent success: to a full disk
// the options that only show end with code 1 and say why on standard
// error; to a pipe whose reader stopped early they end quietly.

#include <gtest/gtest.h>

#include <string>

#include "support/fat_image_tools.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

struct Case {
  const char* option;
  const char* says;  // the start of the line on standard error
};

// A directory of many files, so that a listing outgrows a pipe's buffer.
void FillDrive(const TempDir& drive) {
  for (int i = 0; i < 3000; ++i) drive.WriteFile("T/F" + std::to_string(i) + ".TXT", "x");
}

const Case kCases[] = {
    {"--help", "norvakel: --help: cannot write the help text: No space left on device\n"},
    {"--version", "norvakel: --version: cannot write the version: No space left on device\n"},
    {"--list='C:\\T\\*.*'",
     "norvakel: --list: cannot write the listing: No space left on device\n"},
    {"--list-tree='C:\\T\\*.*'",
     "norvakel: --list-tree: cannot write the listing: No space left on device\n"},
};

TEST(UnwritableOutput, AFullDiskEndsWithOneAndALine) {
  TempDir drive, work;
  FillDrive(drive);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.option);
    CommandResult r =
        RunCommand("sh -c " + ShellQuote(std::string(NV_BINARY) + " " +
                                         ShellQuote("--drive=C:" + drive.path()) + " " + c.option +
                                         " >/dev/full 2>" + ShellQuote(work / "err.txt")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(work.ReadFile("err.txt"), c.says);
  }
}

// With SIGPIPE ignored, as some launchers leave it, the write fails with
// EPIPE; either way standard error stays empty.
TEST(UnwritableOutput, AReaderThatStopsEarlyEndsItQuietly) {
  TempDir drive, work;
  FillDrive(drive);
  for (const char* trap : {"", "trap '' PIPE; "}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(trap) + c.option);
      CommandResult r =
          RunCommand("bash -c " + ShellQuote(std::string(trap) + NV_BINARY + " " +
                                             ShellQuote("--drive=C:" + drive.path()) + " " +
                                             c.option + " 2>" + ShellQuote(work / "err.txt") +
                                             " | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}"));
      EXPECT_EQ(work.ReadFile("err.txt"), "");
      // 0 where everything went into the pipe before the reader left.
      EXPECT_TRUE(r.out == "0\n" || r.out == "141\n") << r.out;
    }
  }
}

}  // namespace
}  // namespace nv::test
