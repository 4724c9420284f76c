// Conditions only a real medium gives: a read-only file system and a full
// one. Both need mounts, so they run only where mounting is allowed.

#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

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
  // A file system without direct I/O.
  bool Ramfs(const std::string& target) {
    if (mount("ramfs", target.c_str(), "ramfs", 0, nullptr) != 0) return Fail();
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
  for (int i = 0;
       i < 16 && (got = rig.disk.WriteBlock(b, block.data(), block.size())) == block.size(); ++i) {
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

// Whether the descriptor this process holds on `path` has O_DIRECT, from
// its flags in /proc; false when no descriptor holds it.
bool HeldWithDirectIo(const std::string& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key, value;
    while (info >> key >> value) {
      if (key == "flags:") return (std::stoul(value, nullptr, 8) & O_DIRECT) != 0;
    }
  }
  return false;
}

// Whether the file system holding `path` takes direct I/O: asked of the
// file itself, since kernels differ (ramfs refuses it; tmpfs takes it since
// Linux 6.6).
bool TakesDirectIo(const std::string& path) {
  const int probe = open(path.c_str(), O_RDWR | O_DIRECT);
  if (probe < 0) return false;
  close(probe);
  return true;
}

// Long aligned writes go around the page cache where the file system takes
// direct I/O, and through it where it does not, for a short tail, and in a
// file of at most 1 MiB, whose writeback is started at once instead; the
// bytes land either way. The temporary directory, tmpfs and ramfs give both
// answers on most kernels (here ramfs refuses); each file is probed.
TEST(MountedMedium, LongAlignedWritesGoDirectWhereTheFileSystemTakesIt) {
  constexpr size_t kLong = 1 << 20;
  constexpr size_t kTail = 100;
  constexpr size_t kSmall = kLong / 2;
  std::unique_ptr<uint8_t, decltype(&std::free)> fill(
      static_cast<uint8_t*>(std::aligned_alloc(4096, kLong)), &std::free);
  std::memset(fill.get(), 0xFE, kLong);
  HostDriveRig rig;
  rig.dir.MakeDir("RAM");
  rig.dir.MakeDir("TMP");
  Mounted ram, tmp;
  if (!ram.Ramfs(rig.dir / "RAM")) GTEST_SKIP() << ram.why;
  if (!tmp.Tmpfs(rig.dir / "TMP", "size=4m")) GTEST_SKIP() << tmp.why;
  rig.Mount(3, rig.dir / "RAM");
  rig.Mount(4, rig.dir / "TMP");
  struct Case {
    const char* file;
    std::string host;
    size_t length;  // of the aligned write; the tail follows
  };
  const Case cases[] = {{"C:\\F.BIN", rig.dir / "F.BIN", kLong},
                        {"C:\\SMALL.BIN", rig.dir / "SMALL.BIN", kSmall},
                        {"D:\\F.BIN", rig.dir / "RAM/F.BIN", kLong},
                        {"E:\\F.BIN", rig.dir / "TMP/F.BIN", kLong}};
  bool sawDirect = false, sawCached = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    { std::ofstream(c.host) << std::string(c.length + kTail, 'd'); }
    const bool direct = c.length > kSmall && TakesDirectIo(c.host);
    SCOPED_TRACE(direct ? "takes direct I/O" : "through the cache");
    if (c.length > kSmall) (direct ? sawDirect : sawCached) = true;
    BlockFile b;
    rig.disk.OpenBlockFile(b, c.file, DiskServices::OpenMode::kReadWrite);
    rig.disk.SeekBlock(b, 0);
    EXPECT_EQ(rig.disk.WriteBlock(b, fill.get(), c.length), c.length);
    EXPECT_EQ(HeldWithDirectIo(c.host), direct);
    rig.disk.SeekBlock(b, static_cast<int64_t>(c.length));
    EXPECT_EQ(rig.disk.WriteBlock(b, fill.get(), kTail), kTail);
    EXPECT_FALSE(HeldWithDirectIo(c.host));
    rig.disk.CloseBlockFile(b);
    EXPECT_EQ(rig.dir.ReadFile(std::filesystem::relative(c.host, rig.dir.path())),
              std::string(c.length + kTail, '\xFE'));
  }
  if (!sawDirect || !sawCached)
    GTEST_LOG_(INFO) << "no file system here " << (sawDirect ? "refuses" : "takes")
                     << " direct I/O: only one answer was tested";
}

}  // namespace
}  // namespace nv::test
