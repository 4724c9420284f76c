#include "platform/mount/open_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/disk/drive_table.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

TEST(DriveTable, OpenDriveSaysWhyAPathCannotBeUsed) {
  TempDir dir;
  dir.WriteFile("EMPTY.IMG", "");
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0644), 0);
  struct Case {
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {dir / "MISSING", "no such file or directory"},
      {dir / "FIFO", "neither a directory nor a regular file"},
      {"", "empty"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(OpenDrive(c.path, error), nullptr) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // A regular file goes to the image reader, which refuses an empty one.
  std::string error;
  EXPECT_EQ(OpenDrive(dir / "EMPTY.IMG", error), nullptr);
  EXPECT_FALSE(error.empty());

  auto drive = OpenDrive(dir.path(), error);
  ASSERT_NE(drive, nullptr) << error;
  EXPECT_EQ(drive->Describe(), dir.path());
  DriveTable table;
  table.Mount(2, std::move(drive));
  EXPECT_NE(table.Get(2), nullptr);
  EXPECT_EQ(table.Get(3), nullptr);
  EXPECT_EQ(table.Get(26), nullptr);
  EXPECT_EQ(table.Get(-1), nullptr);
}

TEST(DriveTable, AnUnreadableDirectoryIsRefused) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  dir.MakeDir("LOCKED");
  ASSERT_EQ(chmod((dir / "LOCKED").c_str(), 0), 0);
  // Permission bits do not stop root: as root the mount is tried in a child
  // that has given up root. The child reports 0 for a refusal that names
  // the reason, 1 otherwise.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(100);
    std::string error;
    bool refused = OpenDrive(dir / "LOCKED", error) == nullptr;
    _exit(refused && error.find("cannot be read") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace nv::test
