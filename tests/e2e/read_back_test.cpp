// Cleaning and --verify on real media: a file system that cannot show where
// a file's data lies (a small FUSE file system that acknowledges writes and
// drops them, or one that passes them through to btrfs, which writes a
// copy) is not written to and not claimed cleaned, and ext4, xfs and FAT
// images, which store what they are given, read back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/loop_mount.h"
#include "support/record_check.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

constexpr const char* kNoReadBack = "Overwrite did not read back.  Not cleaned, only deleted!";
constexpr const char* kCannotTell =
    "File system does not show where data lies.  Not cleaned, only deleted!";

// The screen row that holds `text`; "" when none does.
std::string RowWith(const std::string& screen, const std::string& text) {
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);)
    if (row.find(text) != std::string::npos) return row;
  return "";
}

// The entry line of a file: its path after the column of the mark.
std::string EntryRow(const std::string& screen, const std::string& path) {
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);)
    if (row.starts_with(" " + path + " ")) return row;
  return "";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

#if defined(NV_DISCARDING_FS) || defined(NV_PASS_THROUGH_FS)
// The FUSE file system `program` mounted at `mountPoint` (made here) for
// the object's lifetime, showing the files of `source`.
class FuseMount {
 public:
  FuseMount(const char* program, std::string source, std::string mountPoint)
      : program_(program), source_(std::move(source)), mountPoint_(std::move(mountPoint)) {
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      why_ = "/dev/fuse cannot be opened: " + std::string(std::strerror(errno));
      return;
    }
    ::close(fuse);
    if (::mkdir(mountPoint_.c_str(), 0755) != 0)
      why_ = "cannot make " + mountPoint_ + ": " + std::strerror(errno);
  }
  ~FuseMount() { Unmount(); }

  const std::string& why() const { return why_; }
  const std::string& mountPoint() const { return mountPoint_; }

  // Starts the file system and waits until the mount point is its root.
  bool Mount() {
    struct stat parent {};
    if (::stat((mountPoint_ + "/..").c_str(), &parent) != 0) return false;
    child_ = ::fork();
    if (child_ == 0) {
      ::execl(program_, program_, source_.c_str(), mountPoint_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int tries = 0; tries < 500; ++tries) {
      struct stat st {};
      if (::stat(mountPoint_.c_str(), &st) == 0 && st.st_dev != parent.st_dev) return true;
      int status = 0;
      if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        why_ = "the FUSE file system did not start (exit status " + std::to_string(status) + ")";
        return false;
      }
      ::usleep(10000);
    }
    why_ = "the FUSE file system did not come up";
    return false;
  }

  void Unmount() {
    if (child_ <= 0) return;
    std::system(("fusermount3 -u " + Quote(mountPoint_) + " 2>/dev/null || umount " +
                 Quote(mountPoint_) + " 2>/dev/null")
                    .c_str());
    int status = 0;
    if (::waitpid(child_, &status, 0) != child_) ::kill(child_, SIGKILL);
    child_ = -1;
  }

 private:
  const char* program_;
  std::string source_, mountPoint_, why_;
  pid_t child_ = -1;
};

// The record of a run that found its one file out of reach: sound, nothing
// written, nothing read back, and the reason.
void ExpectRecordedOutOfReach(const std::string& record, const std::string& screenFile) {
  EXPECT_EQ(RecordProblems(record, screenFile), "");
  const std::string lines = ReadBytes(record);
  EXPECT_TRUE(Contains(lines, "\"bytesWritten\":0,")) << lines;
  EXPECT_TRUE(Contains(lines, "\"verified\":null,\"outcome\":\"deleted\",\"reason\":\"" +
                                  std::string(kCannotTell) + "\""))
      << lines;
}
#endif

#ifdef NV_DISCARDING_FS
// A file system that drops every write and shows no extent map: the run
// cannot show that an overwrite would stay where the data lies, so with
// --verify or without it the file is deleted without a write, as a file
// with other links is, said in the message area and the log, and the run
// ends with 6.
TEST(ReadBack, AFileSystemThatCannotShowWhereDataLiesIsNotCleaned) {
  for (const char* options : {"", "--verify"}) {
    SCOPED_TRACE(std::string("options: '") + options + "'");
    TempDir dir, logs;
    dir.MakeDir("src");
    dir.WriteFile("src/SECRET.DAT", Repeated("NOT-REALLY-OVERWRITTEN-", 3000));
    FuseMount fs(NV_DISCARDING_FS, dir / "src", dir / "mnt");
    if (!fs.why().empty()) GTEST_SKIP() << fs.why();
    ASSERT_TRUE(fs.Mount()) << fs.why();

    // The preview says so before anything is touched.
    const CommandResult preview =
        RunCommand(std::string(NV_BINARY) + " " + ShellQuote("--drive=C:" + fs.mountPoint()) +
                   " --list-tree='C:\\SECRET.DAT'");
    EXPECT_TRUE(
        Contains(preview.out, "\n  clean: not: the file system cannot tell where the data lies\n"))
        << preview.out;

    const std::string record = logs / "run.jsonl";
    RunResult r = RunHeadless(
        dir.path(), NV_BINARY,
        ShellQuote("--drive=C:" + fs.mountPoint()) + " " + ShellQuote("--drive=D:" + logs.path()) +
            " " + ShellQuote("--record=" + record) + " " + options,
        "-L+ -C- " + ShellQuote("-GD:\\RUN.LOG") + " " + ShellQuote("C:\\SECRET.DAT"), "/dev/null");
    EXPECT_EQ(r.exit, 6) << r.screen << r.err;
    ASSERT_NE(EntryRow(r.screen, "C:\\SECRET.DAT"), "") << r.screen;
    EXPECT_NE(RowWith(r.screen, kCannotTell), "") << r.screen;
    EXPECT_EQ(RowWith(r.screen, kNoReadBack), "") << r.screen;
    EXPECT_TRUE(Contains(ReadBytes(logs / "RUN.LOG"), kCannotTell));
    EXPECT_NE(r.screen.find("Files deleted 1 "), std::string::npos) << r.screen;
    EXPECT_FALSE(Exists(fs.mountPoint() + "/SECRET.DAT"));
    // The record: nothing written, nothing read back, the reason, and the
    // note that gives the exit code.
    ExpectRecordedOutOfReach(record, dir / "screen.txt");
    const std::string lines = ReadBytes(record);
    EXPECT_TRUE(Contains(lines, "\"notCleanedNotes\":1,")) << lines;
  }
}
#else
TEST(ReadBack, AFileSystemThatCannotShowWhereDataLiesIsNotCleaned) {
  GTEST_SKIP()
      << "built without libfuse3 (libfuse3-dev, pkg-config): no FUSE file system to test on";
}
#endif

#ifdef NV_PASS_THROUGH_FS
// A FUSE layer that passes every write through to btrfs, whose files copy
// on write: an overwrite through it would land in new blocks and leave the
// old bytes in the image, and nothing the layer shows would tell. The run
// must not write and must not claim the file cleaned or verified; the
// unmounted image still holds the old bytes, as the run said.
TEST(ReadBack, AFuseLayerOverBtrfsIsNotCleaned) {
  TempDir dir, logs;
  LoopMount btrfs(dir, "mkfs.btrfs -q -f", 128);
  if (!btrfs.why().empty()) GTEST_SKIP() << btrfs.why();
  FuseMount fs(NV_PASS_THROUGH_FS, btrfs.mountPoint(), dir / "fuse");
  if (!fs.why().empty()) GTEST_SKIP() << fs.why();

  // Larger than btrfs keeps inline, so the data lies in an extent of its
  // own, copied on write: the attribute that would stop that is not set.
  const std::string marker = "PASS-THROUGH-" + std::to_string(::getpid()) + "-MARKER-";
  WriteFileBytes(btrfs / "SECRET.DAT", Repeated(marker, 70000 / marker.size()));
  {
    const int fd = ::open((btrfs / "SECRET.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
    ::close(fd);
    ASSERT_EQ(flags & FS_NOCOW_FL, 0);
  }
  // The oracle: the marker is in the image before the run.
  ASSERT_TRUE(btrfs.Unmount());
  ASSERT_TRUE(FileHolds(btrfs.image(), marker));
  ASSERT_TRUE(btrfs.Mount());
  ASSERT_TRUE(fs.Mount()) << fs.why();
  const std::string drive = ShellQuote("--drive=C:" + fs.mountPoint());

  const CommandResult preview =
      RunCommand(std::string(NV_BINARY) + " " + drive + " --list-tree='C:\\SECRET.DAT'");
  EXPECT_TRUE(
      Contains(preview.out, "\n  clean: not: the file system cannot tell where the data lies\n"))
      << preview.out;

  const std::string record = logs / "run.jsonl";
  RunResult r = RunHeadless(dir.path(), NV_BINARY,
                            drive + " " + ShellQuote("--record=" + record) + " --verify",
                            "-L+ -C- " + ShellQuote("C:\\SECRET.DAT"), "/dev/null");
  EXPECT_EQ(r.exit, 6) << r.screen << r.err;
  EXPECT_NE(RowWith(r.screen, kCannotTell), "") << r.screen;
  EXPECT_NE(r.screen.find("Files deleted 1 "), std::string::npos) << r.screen;
  EXPECT_FALSE(Exists(fs.mountPoint() + "/SECRET.DAT"));
  EXPECT_FALSE(Exists(btrfs / "SECRET.DAT"));
  ExpectRecordedOutOfReach(record, dir / "screen.txt");

  fs.Unmount();
  ASSERT_TRUE(btrfs.Unmount());
  EXPECT_TRUE(FileHolds(btrfs.image(), marker));
}
#else
TEST(ReadBack, AFuseLayerOverBtrfsIsNotCleaned) {
  GTEST_SKIP()
      << "built without libfuse3 (libfuse3-dev, pkg-config): no FUSE file system to test on";
}
#endif

// Entries without data (a symbolic link, a FIFO, an empty file) have
// nothing to overwrite and nothing to read back: with --verify each is
// deleted as an entry, without a message, recorded "deleted" for "no data"
// with no read-back, and the run ends with 0.
TEST(ReadBack, AnEntryWithoutDataIsDeletedWithoutARead) {
  struct Kind {
    const char* name;
    const char* make;  // a shell command run in the drive's directory
  };
  for (const Kind& k : {Kind{"L.LNK", "ln -s TARGET L.LNK"}, Kind{"P.FIF", "mkfifo P.FIF"},
                        Kind{"E.DAT", ": > E.DAT"}}) {
    SCOPED_TRACE(k.name);
    TempDir dir, logs;
    dir.MakeDir("d");
    ASSERT_EQ(std::system(("cd " + Quote(dir / "d") + " && " + k.make).c_str()), 0);
    const std::string record = logs / "run.jsonl";
    RunResult r = RunHeadless(dir.path(), NV_BINARY,
                              ShellQuote("--drive=C:" + (dir / "d")) + " " +
                                  ShellQuote("--record=" + record) + " --verify",
                              "-L+ -C- " + ShellQuote(std::string("C:\\") + k.name), "/dev/null");
    EXPECT_EQ(r.exit, 0) << r.screen << r.err;
    EXPECT_EQ(RowWith(r.screen, "Not cleaned"), "") << r.screen;
    EXPECT_NE(EntryRow(r.screen, std::string("C:\\") + k.name).find("100%"), std::string::npos)
        << r.screen;
    EXPECT_FALSE(Exists(dir / (std::string("d/") + k.name)));
    EXPECT_EQ(RecordProblems(record, dir / "screen.txt"), "");
    const std::string lines = ReadBytes(record);
    EXPECT_TRUE(Contains(lines,
                         "\"bytesWritten\":0,\"holeBytes\":0,\"slackBytes\":null,"
                         "\"verified\":null,\"outcome\":\"deleted\",\"reason\":\"no data\""))
        << lines;
    EXPECT_TRUE(Contains(lines, "\"notCleanedNotes\":0,")) << lines;
  }
}

// Media that keep what is written: every file reads back, shows 100% and
// the run ends with 0; its old bytes are gone from the medium.
TEST(ReadBack, MediaThatStoreTheOverwritePass) {
  const std::string marker = "READ-BACK-" + std::to_string(::getpid()) + "-MARKER-";
  const std::string content = Repeated(marker, 70000 / marker.size());
  struct Medium {
    const char* name;
    const char* mkfs;  // a loop mount, or nullptr for a FAT image of fatType
    int megabytes;
    int fatType;
  };
  const Medium media[] = {{"ext4", "mkfs.ext4 -q -F", 16, 0},
                          {"xfs", "mkfs.xfs -q -f", 300, 0},
                          {"FAT12", nullptr, 0, 12},
                          {"FAT16", nullptr, 0, 16},
                          {"FAT32", nullptr, 0, 32}};
  for (const Medium& m : media) {
    SCOPED_TRACE(m.name);
    TempDir dir;
    std::unique_ptr<LoopMount> loop;
    std::string drive, image;
    if (m.mkfs) {
      loop = std::make_unique<LoopMount>(dir, m.mkfs, m.megabytes);
      if (!loop->why().empty()) {
        std::printf("%s skipped: %s\n", m.name, loop->why().c_str());
        continue;
      }
      WriteFileBytes(*loop / "PLAIN.DAT", content);
      // A file with a hole: only its data is overwritten and read back.
      ASSERT_EQ(std::system(("truncate -s 2M " + Quote(*loop / "SPARSE.DAT") + " && printf %s " +
                             Quote(marker) + " >> " + Quote(*loop / "SPARSE.DAT"))
                                .c_str()),
                0);
      drive = loop->mountPoint();
      image = loop->image();
    } else {
      if (!MissingTool({"mkfs.fat", "mcopy"}).empty()) continue;
      image = drive = dir / "disk.img";
      MakeImage(image, m.fatType);
      WriteFileBytes(dir / "plain", content);
      ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "plain") + " ::PLAIN.DAT").status, 0);
    }
    RunResult r = RunHeadless(dir.path(), NV_BINARY, ShellQuote("--drive=C:" + drive) + " --verify",
                              "-L+ -C- " + ShellQuote("C:\\*.DAT"), "/dev/null");
    EXPECT_EQ(r.exit, 0) << r.screen << r.err;
    EXPECT_EQ(RowWith(r.screen, kNoReadBack), "") << r.screen;
    const std::string plain = EntryRow(r.screen, "C:\\PLAIN.DAT");
    EXPECT_NE(plain.find("100%"), std::string::npos) << r.screen;
    if (loop) {
      EXPECT_NE(EntryRow(r.screen, "C:\\SPARSE.DAT").find("100%"), std::string::npos) << r.screen;
      EXPECT_FALSE(Exists(*loop / "PLAIN.DAT"));
      ASSERT_TRUE(loop->Unmount());
    } else {
      EXPECT_EQ(ImagePaths(image), std::set<std::string>{"::/"});
    }
    EXPECT_FALSE(FileHolds(image, marker));
  }
}

}  // namespace
}  // namespace nv::test
