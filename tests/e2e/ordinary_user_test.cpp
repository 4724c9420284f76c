// Runs of the real binary as an ordinary user, so that root's rights hide
// nothing: a plain delete needs only the right to change the directory, as
// for rm -f, never the right to read or write the file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

constexpr uid_t kUser = 65534;  // nobody

// The command that runs `command` as kUser, without root's groups.
std::string AsUser(const std::string& command) {
  return "setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) +
         " --clear-groups " + command;
}

// Empty when root can hand a command to kUser here; else why not.
std::string CannotDropRoot() {
  if (geteuid() != 0) return "not run as root: there is no other user to become";
  if (std::system(
          (AsUser("sh -c 'test \"$(id -u)\" = " + std::to_string(kUser) + "'") + " >/dev/null 2>&1")
              .c_str()) != 0)
    return "setpriv cannot drop root here";
  return {};
}

// In a directory of the user's own: another user's file, a file the user
// may write but not read (chmod 200) and one the user may do nothing with
// (chmod 000, so read-only, taken with -O+). rm -f deletes all three.
TEST(OrdinaryUser, APlainDeleteNeedsOnlyTheRightToChangeTheDirectory) {
  if (std::string why = CannotDropRoot(); !why.empty()) GTEST_SKIP() << why;
  for (bool fake : {false, true}) {
    SCOPED_TRACE(fake ? "fake" : "real");
    TempDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    work.MakeDir("own");
    const std::string own = work / "own";
    ASSERT_EQ(chown(own.c_str(), kUser, kUser), 0);
    work.WriteFile("own/ROOTS.TXT", "another user's");
    work.WriteFile("own/W200.TXT", "write only");
    work.WriteFile("own/M000.TXT", "no rights");
    ASSERT_EQ(chown((own + "/W200.TXT").c_str(), kUser, kUser), 0);
    ASSERT_EQ(chown((own + "/M000.TXT").c_str(), kUser, kUser), 0);
    ASSERT_EQ(chmod((own + "/W200.TXT").c_str(), 0200), 0);
    ASSERT_EQ(chmod((own + "/M000.TXT").c_str(), 0000), 0);
    const std::string command =
        AsUser(std::string(NV_BINARY) + " " + ShellQuote("--drive=C:" + own) + " -C- -O+ " +
               (fake ? "-F+ " : "") + "'C:\\*.TXT' </dev/null >" + ShellQuote(work / "out.txt") +
               " 2>" + ShellQuote(work / "err.txt"));
    const int status = std::system(command.c_str());
    const std::string out = work.ReadFile("out.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << work.ReadFile("err.txt");
    EXPECT_EQ(out.find("Runtime error"), std::string::npos) << out;
    for (const char* name : {"ROOTS.TXT", "W200.TXT", "M000.TXT"})
      EXPECT_EQ(work.Exists(std::string("own/") + name), fake) << name;
  }
}

}  // namespace
}  // namespace nv::test
