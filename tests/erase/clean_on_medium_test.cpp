// A cleaned file's contents must be gone from the medium itself, not only
// from the file: the real program runs on a small ext4 image mounted through
// a loop device, and the image is searched afterwards. Needs root and loop
// support; otherwise the test says so and is skipped.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace nv {
namespace {

int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// An ext4 image mounted at a directory for the object's lifetime.
class LoopMount {
 public:
  LoopMount(const test::TempDir& dir) : image_(dir / "disk.img"), mountPoint_(dir / "mnt") {
    if (geteuid() != 0) {
      why_ = "not running as root";
      return;
    }
    if (Shell("command -v mkfs.ext4 >/dev/null && command -v mount >/dev/null") != 0) {
      why_ = "mkfs.ext4 or mount is missing";
      return;
    }
    if (Shell("truncate -s 16M '" + image_ + "' && mkfs.ext4 -q -F '" + image_ +
              "' >/dev/null 2>&1 && mkdir -p '" + mountPoint_ + "'") != 0) {
      why_ = "cannot make an ext4 image";
      return;
    }
    if (!Mount()) why_ = "loop devices cannot be mounted here";
  }
  ~LoopMount() { Unmount(); }

  bool Mount() {
    mounted_ = Shell("mount -o loop '" + image_ + "' '" + mountPoint_ + "' 2>/dev/null") == 0;
    return mounted_;
  }
  bool Unmount() {
    if (!mounted_) return true;
    mounted_ = Shell("umount '" + mountPoint_ + "'") != 0;
    return !mounted_;
  }

  const std::string& why() const { return why_; }
  const std::string& image() const { return image_; }
  const std::string& mountPoint() const { return mountPoint_; }

 private:
  std::string image_, mountPoint_, why_;
  bool mounted_ = false;
};

TEST(CleanOnMedium, CleaningLeavesNothingOfTheOldContentsOnTheDisk) {
  for (bool clean : {true, false}) {
    SCOPED_TRACE(clean ? "-L+" : "-L-");
    test::TempDir dir;
    LoopMount disk(dir);
    if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

    const std::string marker = "NVMARK-" + std::to_string(getpid()) + "-" +
                               std::to_string(clean) + "-UNIQUE-PATTERN-";
    std::string contents;
    while (contents.size() < 200000) contents += marker;
    {
      std::ofstream f(disk.mountPoint() + "/FILE.DAT", std::ios::binary);
      f << contents;
    }
    // Through an unmount, so the pattern is on the medium before the run.
    ASSERT_TRUE(disk.Unmount());
    ASSERT_NE(Slurp(disk.image()).find(marker), std::string::npos);
    ASSERT_TRUE(disk.Mount());

    std::string out = dir / "out.txt";
    int code = Shell(std::string("setsid -w '") + NV_BINARY + "' --drive=C:'" + disk.mountPoint() +
                     "' " + (clean ? "-L+" : "-L-") + " -C- 'C:\\FILE.DAT' </dev/null >'" + out +
                     "' 2>&1");
    EXPECT_EQ(code, 0) << Slurp(out);
    EXPECT_FALSE(dir.Exists("mnt/FILE.DAT"));
    ASSERT_TRUE(disk.Unmount());

    bool found = Slurp(disk.image()).find(marker) != std::string::npos;
    EXPECT_EQ(found, !clean);
  }
}

}  // namespace
}  // namespace nv
