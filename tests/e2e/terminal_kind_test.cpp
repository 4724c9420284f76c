// The real binary on a pseudo-terminal of a kind it cannot use, and in a
// locale whose character set is not UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pty_run.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

bool HasHighBytes(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// A terminal that cannot address the cursor shows no screen and so no
// question: the run is refused before anything is touched, with what to do
// instead; --help, --version and --list still answer there.
TEST(TerminalKind, ATerminalThatCannotShowTheScreenIsRefusedAndNothingIsTouched) {
  for (const char* term : {"TERM=dumb", "TERM="}) {
    SCOPED_TRACE(term);
    TempDir dir;
    dir.WriteFile("OLD.BAK", "keep");
    const std::vector<std::string> env = {term, "LANG=C.UTF-8"};
    PtyResult run =
        RunOnPty({NV_BINARY, "--drive=C:" + dir.path(), "-C-", "C:\\*.BAK"}, 80, 25, env);
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_EQ(run.output.find("norvakel: this terminal cannot show the screen (" +
                              std::string(term[5] ? "TERM=dumb" : "TERM is not set") +
                              "); nothing was done."),
              0u)
        << run.output;
    EXPECT_NE(run.output.find("--list="), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    EXPECT_TRUE(dir.Exists("OLD.BAK"));

    PtyResult list =
        RunOnPty({NV_BINARY, "--drive=C:" + dir.path(), "--list=C:\\*.*"}, 80, 25, env);
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_NE(list.output.find("OLD.BAK"), std::string::npos) << list.output;
    EXPECT_EQ(RunOnPty({NV_BINARY, "--version"}, 80, 25, env).exit_code, 0);
    EXPECT_EQ(RunOnPty({NV_BINARY, "--help"}, 80, 25, env).exit_code, 0);
  }
}

// The screen and standard error show the bytes of a typed name as CP437
// characters: in UTF-8 where the locale says so, else as "?" for every one
// beyond ASCII.
TEST(TerminalKind, TheScreenFollowsTheLocalesCharacterSet) {
  TempDir dir;
  const std::string name = "\xC3\x89.BAK";  // UTF-8 of an E with acute accent
  const std::vector<std::string> args = {NV_BINARY, "--drive=C:" + dir.path(), "-C-", name,
                                         "D:\\" + name};

  PtyResult utf8 = RunOnPty(args, 80, 25, {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="});
  EXPECT_EQ(utf8.exit_code, 0);
  EXPECT_NE(utf8.output.find("Processing \u251C\u00EB.BAK"), std::string::npos) << utf8.output;
  EXPECT_NE(utf8.output.find("norvakel: D:\\\u251C\u00EB.BAK: drive D: is not mounted"),
            std::string::npos)
      << utf8.output;

  PtyResult ascii = RunOnPty(args, 80, 25, {"TERM=xterm", "LANG=C", "LC_ALL=", "LC_CTYPE="});
  EXPECT_EQ(ascii.exit_code, 0);
  EXPECT_NE(ascii.output.find("Processing ??.BAK"), std::string::npos) << ascii.output;
  // Standard error on that terminal too.
  EXPECT_NE(ascii.output.find("norvakel: D:\\??.BAK: drive D: is not mounted"), std::string::npos)
      << ascii.output;
  EXPECT_FALSE(HasHighBytes(ascii.output)) << ascii.output;

  // --list on that terminal: a character per "?".
  dir.WriteFile("caf\xc3\xa9.txt", "x");
  PtyResult list = RunOnPty({NV_BINARY, "--drive=C:" + dir.path(), "--list=C:\\*.*"}, 80, 25,
                            {"TERM=xterm", "LANG=C", "LC_ALL=", "LC_CTYPE="});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(list.output.find("  caf?.txt"), std::string::npos) << list.output;
  EXPECT_FALSE(HasHighBytes(list.output)) << list.output;
}

}  // namespace
}  // namespace nv::test
