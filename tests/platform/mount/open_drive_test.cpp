#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mount/distinct_images.h"
#include "platform/mount/open_drive.h"
#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

// A directory mounts as a host drive, a FAT image file as an image drive;
// anything else is refused with the reason.
TEST(OpenDrive, ADirectoryOrAnImageMountsAndAnythingElseIsRefused) {
  if (!MissingTool({"mkfs.fat"}).empty()) GTEST_SKIP() << "mkfs.fat is not installed";
  TempDir dir;
  dir.WriteFile("HOST/A.TXT", "a");
  MakeImage(dir / "disk.img", 12);
  dir.WriteFile("junk.img", std::string(4096, 'j'));
  std::string error;
  EXPECT_NE(OpenDrive(dir / "HOST", error), nullptr) << error;
  EXPECT_NE(OpenDrive(dir / "disk.img", error), nullptr) << error;
  for (const std::string& bad : {dir / "missing", dir / "junk.img"}) {
    error.clear();
    EXPECT_EQ(OpenDrive(bad, error), nullptr) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
}

// One image under two letters is refused, whatever path reaches it (a hard
// link, a symbolic link); two images or two directories are not.
TEST(DistinctImages, OneImageUnderTwoLettersIsRefused) {
  TempDir dir;
  dir.WriteFile("a.img", "a");
  dir.WriteFile("b.img", "b");
  dir.MakeDir("HOST");
  ASSERT_EQ(link((dir / "a.img").c_str(), (dir / "hard.img").c_str()), 0);
  ASSERT_EQ(symlink((dir / "a.img").c_str(), (dir / "soft.img").c_str()), 0);
  using Mounts = std::vector<PlatformOptions::DriveMount>;
  std::string error;
  EXPECT_TRUE(CheckDistinctImages(
      Mounts{{0, dir / "a.img"}, {1, dir / "b.img"}, {2, dir / "HOST"}, {3, dir / "HOST"}}, error))
      << error;
  for (const char* other : {"a.img", "hard.img", "soft.img"}) {
    error.clear();
    EXPECT_FALSE(CheckDistinctImages(Mounts{{0, dir / "a.img"}, {3, dir / other}}, error)) << other;
    EXPECT_EQ(error, "drive D: " + dir / other + " is the image already mounted as drive A: (" +
                         dir / "a.img" + "); an image can be mounted under one letter only");
  }
}

}  // namespace
}  // namespace nv::test
