// A FAT32 image that claims the most clusters FAT32 allows (268,435,445,
// a 137 GB volume, sparse here) mounts, cleans and erases a file in a small
// memory: its FAT (1 GiB) is read on demand, and per cluster only a few bits
// are held.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

constexpr uint32_t kMostClusters = 0x0FFFFFF5;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

TEST(FatImageMemory, TheMostClustersFat32AllowsCostAFewBitsEach) {
  if (MissingTool({"mkfs.fat"}) != "") GTEST_SKIP() << "mkfs.fat is not installed (dosfstools)";
  TempDir dir;
  std::string image = dir / "huge.img";
  const std::string content(512, 'h');
  uint64_t at = MakeSparseFat32Image(image, kMostClusters, content);

  // In a child of its own, so its peak resident size is the mount's alone.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipeFds[0]);
    long before = StatusKiB("VmRSS");
    auto drive = MountImage(image);
    Status rc(drive ? 0 : -1);
    std::unique_ptr<BlockHandle> h;
    if (rc == 0) rc = drive->OpenBlock(Path("A.TXT"), true, h);
    std::string fill(512, '\xFE');
    size_t written = 0;
    if (rc == 0) rc = h->Write(reinterpret_cast<const uint8_t*>(fill.data()), 512, written);
    if (rc == 0) rc = h->Seek(0);
    if (rc == 0) rc = h->Truncate();
    if (rc == 0) rc = h->Close();
    if (rc == 0) rc = drive->EraseFile(Path("A.TXT"), EraseName::kClean);
    long grown = StatusKiB("VmHWM") - before;
    char report[64];
    int n = std::snprintf(report, sizeof report, "%d %ld", rc.code(), grown);
    if (write(pipeFds[1], report, static_cast<size_t>(n)) != n) _exit(2);
    _exit(0);
  }
  close(pipeFds[1]);
  char report[64] = {};
  ssize_t got = read(pipeFds[0], report, sizeof report - 1);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_GT(got, 0);
  int rc = -1;
  long grownKiB = -1;
  ASSERT_EQ(std::sscanf(report, "%d %ld", &rc, &grownKiB), 2) << report;
  EXPECT_EQ(rc, 0);
  // Two bits a cluster are 64 MiB, the check of the entries' starts 32 MiB
  // more while it runs; the FAT itself would take 1 GiB.
  EXPECT_LT(grownKiB, 160 * 1024) << "KiB";

  // The file's one cluster was overwritten, and the file is gone.
  EXPECT_EQ(ReadBytesAt(image, at, 512), std::string(512, '\xFE'));
}

}  // namespace
}  // namespace nv::test
