// Bind mounts inside the selected tree, a directory and a single file: a
// recursive clean neither enters the one nor cleans or deletes the other,
// names both and goes on. Needs root; the mounts live in a mount namespace
// of their own, so nothing is left mounted whatever happens.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

TEST(MountPoints, ABindMountedDirectoryAndFileAreLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  if (std::system("command -v unshare >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unshare";
  TempDir dir;
  dir.WriteFile("OUTSIDE/KEEP.TXT", "outside data");
  dir.WriteFile("OUTFILE.DAT", "mounted file data");
  dir.WriteFile("T/A/F1.TXT", "selected");
  dir.WriteFile("T/A/MFILE.DAT", "under the mount");
  dir.WriteFile("T/MDIR/HIDDEN.TXT", "under the mount");
  dir.WriteFile("T/B/F2.TXT", "selected");

  const std::string script =
      "mount --make-rprivate / && mount --bind " + ShellQuote(dir / "OUTSIDE") + " " +
      ShellQuote(dir / "T/MDIR") + " && mount --bind " + ShellQuote(dir / "OUTFILE.DAT") + " " +
      ShellQuote(dir / "T/A/MFILE.DAT") + " && exec " + NV_BINARY + " " +
      ShellQuote("--drive=C:" + (dir / "T")) + " " +
      ShellQuote("--screen=" + (dir / "screen.txt")) + " -S+ -L+ -C- 'C:\\*.*'";
  const std::string command = "unshare -m sh -c " + ShellQuote(script) + " </dev/null >" +
                              ShellQuote(dir / "out.txt") + " 2>" + ShellQuote(dir / "err.txt");
  int status = std::system(command.c_str());
  std::string err = dir.ReadFile("err.txt");
  if (err.find("unshare failed") != std::string::npos || err.find("mount:") != std::string::npos) {
    GTEST_SKIP() << "cannot make bind mounts here: " << err;
  }
  ASSERT_TRUE(WIFEXITED(status)) << err;

  // What the mounts showed, and what they covered, is as it was.
  EXPECT_EQ(dir.ReadFile("OUTSIDE/KEEP.TXT"), "outside data");
  EXPECT_EQ(dir.ReadFile("OUTFILE.DAT"), "mounted file data");
  EXPECT_EQ(dir.ReadFile("T/MDIR/HIDDEN.TXT"), "under the mount");
  EXPECT_EQ(dir.ReadFile("T/A/MFILE.DAT"), "under the mount");
  // The rest of the tree went; A, which still holds the mounted file, is
  // the directory that cannot be removed.
  EXPECT_FALSE(dir.Exists("T/A/F1.TXT"));
  EXPECT_FALSE(dir.Exists("T/B"));
  EXPECT_EQ(WEXITSTATUS(status), 5) << err;
  EXPECT_EQ(dir.ReadFile("out.txt"), "Runtime error 005 at RemoveDirectory(C:\\A).\r\n");

  const std::string screen = dir.ReadFile("screen.txt");
  EXPECT_NE(screen.find("Mount point, not deleted:\nC:\\A\\MFILE.DAT\n"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Mount point, not searched:\nC:\\MDIR\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(">C:\\A\\MFILE.DAT"), std::string::npos) << screen;
}

}  // namespace
}  // namespace nv::test
