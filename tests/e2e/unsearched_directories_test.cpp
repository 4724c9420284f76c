// A directory the walk does not search (deeper than a DOS path reaches, a
// mount point, one it cannot read) is named at the end of the run and ends
// an otherwise normal run with code 6; a directory whose removal fails ends
// the run with its failure code, the status line left whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/data_probe.h"
#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// T/LEVEL001/.../LEVEL030: the walk enters 27 levels, the 28th path holds
// 256 characters.
std::string DeepTree() {
  std::string path = "T";
  for (int i = 1; i <= 30; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "/LEVEL%03d", i);
    path += name;
  }
  return path;
}

std::string DosPath(const std::string& hostRelative) {
  std::string path = "C:\\" + hostRelative;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// `-S+ -L+ 'C:\T\*.TXT'` notes no directory to remove, so nothing ends the
// run early: the directory it did not search (`unsearched`, which holds
// `left`) is the only thing left undone. The file it cleans is of a size no
// file system keeps inline. `launcher` runs the program.
void ExpectCodeSixAndANote(const std::string& launcher, const TempDir& drive,
                           const std::string& left, const std::string& unsearched,
                           const std::string& why) {
  TempDir work;
  drive.WriteFile("T/TOP.TXT", std::string(kBeyondInline, 't'));
  drive.WriteFile(left, "out of reach");
  RunResult r = RunHeadless(work.path(), launcher, ShellQuote("--drive=C:" + drive.path()),
                            "-C- -S+ -L+ 'C:\\T\\*.TXT'", "/dev/null");
  EXPECT_EQ(r.exit, 6) << r.err;
  EXPECT_FALSE(drive.Exists("T/TOP.TXT"));
  EXPECT_EQ(drive.ReadFile(left), "out of reach");
  EXPECT_EQ(r.err,
            "norvakel: " + DosPath(unsearched) + " (" + (drive / unsearched) + "): " + why + "\n");
}

TEST(UnsearchedDirectories, ADirectoryDeeperThanADosPathEndsTheRunWithSix) {
  TempDir drive;
  const std::string deep = DeepTree();
  ExpectCodeSixAndANote(NV_BINARY, drive, deep + "/DEEP.TXT",
                        deep.substr(0, deep.find("/LEVEL029")),
                        "Path too long, not searched (a DOS path holds at most 255 characters; "
                        "this one has 256)");
}

// The mount is made in a mount namespace of its own.
TEST(UnsearchedDirectories, AMountPointEndsTheRunWithSix) {
  if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  if (std::system("command -v unshare >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unshare";
  TempDir drive;
  drive.WriteFile("OUTSIDE/KEEP.TXT", "outside");
  drive.WriteFile("T/M/UNDER.TXT", "under");
  const std::string script = "mount --make-rprivate / && mount --bind " +
                             ShellQuote(drive / "OUTSIDE") + " " + ShellQuote(drive / "T/M") +
                             " && exec \"$0\" \"$@\"";
  ExpectCodeSixAndANote("unshare -m sh -c " + ShellQuote(script) + " " + NV_BINARY, drive,
                        "T/M/UNDER.TXT", "T/M", "Mount point, not searched");
  EXPECT_EQ(drive.ReadFile("OUTSIDE/KEEP.TXT"), "outside");
}

// A directory kept by a hidden directory two levels down: the removal
// fails with code 5 and its "Runtime error" line goes on the row above the
// status line, which still reads as before the failure.
TEST(UnsearchedDirectories, AFailedRemovalLeavesTheStatusLineWhole) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDir drive, work;
  drive.WriteFile("T/A/.h/F.TXT", "kept");
  drive.WriteFile("T/B/B.TXT", "b");
  TmuxSession tmux(80, 25);
  tmux.Run(std::string(NV_BINARY) + " " + ShellQuote("--drive=C:" + drive.path()) + " " +
           ShellQuote("--screen=" + (work / "screen.txt")) + " -C- -S+ 'C:\\T\\*.*' 2>" +
           ShellQuote(work / "err.txt"));
  ASSERT_EQ(tmux.WaitForExit(), 5);
  std::vector<std::string> rows;
  std::istringstream screen(work.ReadFile("screen.txt"));
  for (std::string row; std::getline(screen, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 25u) << work.ReadFile("screen.txt");
  EXPECT_EQ(rows[23], "Runtime error 005 at RemoveDirectory(C:\\T\\A).");
  EXPECT_EQ(rows[24], "Removing                         Files deleted 1     bytes deleted 1");
  EXPECT_TRUE(drive.Exists("T/A/.h/F.TXT"));
  EXPECT_EQ(work.ReadFile("err.txt"),
            "norvakel: Runtime error 005 at RemoveDirectory(C:\\T\\A). Host: " + drive.path() +
                "/T/A: Directory not empty; kept by C:\\T\\A\\H~7TZZ30 (" + drive.path() +
                "/T/A/.h), a hidden directory, which a search of subdirectories enters only "
                "directly in the named directory\n");
}

}  // namespace
}  // namespace nv::test
