// How a script answers the program: the advice of the TERM=dumb refusal,
// taken as it stands, deletes what it is asked to with -S+ and without,
// read-only files too. Answers piped in reach the confirmation only of a
// run without -S+: a recursive search reads a waiting key as a request to
// stop, as on a terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/fat_image_tools.h"
#include "support/pty_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// The command the refusal advises, with "..." as it says.
std::string AdvisedCommand() {
  TempDir dir;
  PtyResult run = RunOnPty({NV_BINARY, "--drive=C:" + dir.path(), "-C-", "C:\\*.BAK"}, 80, 25,
                           {"TERM=dumb", "LANG=C.UTF-8"});
  EXPECT_EQ(run.exit_code, 2) << run.output;
  const size_t from = run.output.find("setsid -w norvakel ");
  const size_t to = run.output.find("</dev/null", from);
  if (from == std::string::npos || to == std::string::npos) {
    ADD_FAILURE() << run.output;
    return {};
  }
  return run.output.substr(from, to + 10 - from);
}

void MakeTree(const TempDir& drive) {
  drive.WriteFile("T/A.BAK", "a");
  drive.WriteFile("T/RO.BAK", "read-only");
  drive.WriteFile("T/SUB/B.BAK", "b");
  drive.WriteFile("T/SUB/KEEP.TXT", "keep");
  chmod((drive / "T/RO.BAK").c_str(), 0444);
}

TEST(ScriptAnswers, TheAdviceOfTheRefusalWorksWithAndWithoutSubdirectories) {
  const std::string advice = AdvisedCommand();
  ASSERT_FALSE(advice.empty());
  for (const char* search : {"", "-S+ "}) {
    SCOPED_TRACE(search);
    TempDir drive;
    MakeTree(drive);
    // "setsid -w norvakel [OPTION]... -C- -O+ ARGUMENT... </dev/null": the
    // program by its path, the drive as the option, the arguments.
    std::string command = advice;
    const auto put = [&command](const std::string& what, const std::string& text) {
      const size_t at = command.find(what);
      ASSERT_NE(at, std::string::npos) << command;
      command.replace(at, what.size(), text);
    };
    put("ARGUMENT...", std::string(search) + "'C:\\T\\*.BAK'");
    put("[OPTION]...", ShellQuote("--drive=C:" + drive.path()));
    put("norvakel", NV_BINARY);
    CommandResult r = RunCommand(command);
    EXPECT_EQ(r.status, 0) << command << r.out;
    EXPECT_FALSE(drive.Exists("T/A.BAK"));
    EXPECT_FALSE(drive.Exists("T/RO.BAK"));
    EXPECT_EQ(drive.Exists("T/SUB/B.BAK"), *search == '\0');
    EXPECT_TRUE(drive.Exists("T/SUB/KEEP.TXT"));
  }
}

// Why the advice is a switch and not a key: "Y" piped in answers the
// confirmation of a run in one directory, but a recursive search takes it
// for a stop request and ends, nothing deleted.
TEST(ScriptAnswers, APipedAnswerReachesOnlyTheQuestionOfARunInOneDirectory) {
  for (const char* search : {"", "-S+ "}) {
    SCOPED_TRACE(search);
    TempDir drive;
    drive.WriteFile("T/A.BAK", "a");
    drive.WriteFile("T/SUB/B.BAK", "b");
    CommandResult r =
        RunCommand("printf Y | setsid -w " + std::string(NV_BINARY) + " " +
                   ShellQuote("--drive=C:" + drive.path()) + " " + search + "'C:\\T\\*.BAK'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(drive.Exists("T/A.BAK"), *search != '\0') << r.out;
    EXPECT_TRUE(drive.Exists("T/SUB/B.BAK"));
  }
}

}  // namespace
}  // namespace nv::test
