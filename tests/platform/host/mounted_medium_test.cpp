// Conditions only a real medium gives: a read-only file system and a full
// one. Both need mounts, so they run only where mounting is allowed.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/host_drive_rig.h"

namespace nv::test {
namespace {

// A mount on a directory of its own, undone at the end of the test.
class Mounted {
 public:
  ~Mounted() {
    if (!target_.empty()) umount2(target_.c_str(), MNT_DETACH);
  }
  bool Tmpfs(const std::string& target, const char* options) {
    if (mount("tmpfs", target.c_str(), "tmpfs", 0, options) != 0) return Fail();
    target_ = target;
    return true;
  }
  bool ReadOnlyBind(const std::string& source, const std::string& target) {
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return Fail();
    target_ = target;
    if (mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      return Fail();
    }
    return true;
  }
  std::string why;

 private:
  bool Fail() {
    why = std::string("mounting is not allowed here: ") + std::strerror(errno);
    return false;
  }
  std::string target_;
};

TEST(MountedMedium, AReadOnlyFileSystemIs150) {
  HostDriveRig rig;
  rig.dir.WriteFile("SRC/FILE.TXT", "keep");
  rig.dir.MakeDir("SRC/SUB");
  rig.dir.MakeDir("RO");
  Mounted m;
  if (!m.ReadOnlyBind(rig.dir / "SRC", rig.dir / "RO")) GTEST_SKIP() << m.why;
  rig.Mount(3, rig.dir / "RO");
  EXPECT_EQ(rig.Names("D:\\*.*"), (std::vector<std::string>{"FILE.TXT", "SUB"}));
  BlockFile b;
  TextFile t;
  rig.disk.BindTextFile(t, "D:\\NEW.TXT");
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"erase", [&] { rig.disk.EraseFile("D:\\FILE.TXT"); }},
      {"rmdir", [&] { rig.disk.RemoveDirectory("D:\\SUB"); }},
      {"open for writing", [&] { rig.disk.OpenBlockFile(b, "D:\\FILE.TXT"); }},
      {"create", [&] { rig.disk.CreateTextForWriting(t); }},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.ExitCode(c.call), 150) << c.what;
  EXPECT_EQ(rig.disk.SetAttributes("D:\\FILE.TXT", 0x01), 150);
  EXPECT_EQ(rig.dir.ReadFile("SRC/FILE.TXT"), "keep");
}

TEST(MountedMedium, AFullDiskShortensBlockAndTextWrites) {
  HostDriveRig rig;
  rig.dir.MakeDir("SMALL");
  Mounted m;
  if (!m.Tmpfs(rig.dir / "SMALL", "size=64k")) GTEST_SKIP() << m.why;
  rig.Mount(3, rig.dir / "SMALL");
  rig.dir.WriteFile("SMALL/GROW.BIN", "");

  // A block write past the end of the space reports what fitted.
  BlockFile b;
  rig.disk.OpenBlockFile(b, "D:\\GROW.BIN");
  std::vector<uint8_t> block(16384, 0xFE);
  size_t total = 0, got = 0;
  for (int i = 0; i < 16 && (got = rig.disk.WriteBlock(b, block.data(), block.size())) == block.size(); ++i) {
    total += got;
    rig.disk.SeekBlock(b, static_cast<int64_t>(total));
  }
  EXPECT_LT(got, block.size());
  EXPECT_LE(total + got, 64u * 1024);
  rig.disk.CloseBlockFile(b);

  // The disk is full now: a text line that cannot go out is 101.
  TextFile t;
  rig.disk.BindTextFile(t, "D:\\LOG.TXT");
  rig.disk.CreateTextForWriting(t);
  rig.disk.WriteTextLine(t, std::string(3000, 'x'));
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.FlushTextFile(t); }), 101);
  EXPECT_EQ(rig.output.text.rfind("Runtime error 101 at FlushTextFile(D:\\LOG.TXT).", 0), 0u)
      << rig.output.text;
  // What did not fit is still due at the close, which fails the same way
  // and leaves the file closed.
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.CloseTextFile(t); }), 101);
  EXPECT_FALSE(t.IsOpenForWriting());
}

}  // namespace
}  // namespace nv::test
