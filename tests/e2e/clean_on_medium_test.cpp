// A cleaned file's contents must be gone from the medium itself, not only
// from the file, and where the program cannot reach them it must say so:
// the real program runs on small ext4, btrfs and xfs images mounted through
// a loop device, and the images are searched afterwards. Needs root, loop
// support and the mkfs tools; otherwise a test says so and is skipped.

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/program_exit.h"
#include "support/data_probe.h"
#include "support/fat_image_tools.h"
#include "support/loop_mount.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv {
namespace {

using test::FileHolds;
using test::LoopMount;
using test::Repeated;

constexpr const char* kOutOfReach =
    "File data cannot be overwritten in place.  Not cleaned, only deleted!";
constexpr const char* kJournaled =
    "File data goes through the journal.  Not cleaned, only deleted!";
constexpr const char* kMoved = "File data moved when overwritten.  Not cleaned, only deleted!";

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

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f << bytes;
}

// A marker that appears nowhere but in the file written with it.
std::string Marker(const std::string& what) {
  return "NVMARK-" + std::to_string(getpid()) + "-" + what + "-UNIQUE-PATTERN-";
}

// The lines of a text with CR LF or LF line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A run of the real program without a terminal, with drive C: on the
// mounted image, its log on standard output and its final screen kept.
struct RunResult {
  int code = -1;
  std::vector<std::string> log;
  std::vector<std::string> screen;
};

// The same with drive C: on the host directory `driveC`, the program
// started through `launcher` (a tracer, say), which may end in blanks.
RunResult RunIn(const test::TempDir& dir, const std::string& driveC, const std::string& args,
                const std::string& launcher = "") {
  test::RunResult r = test::ProgramRun(dir.path())
                          .Launcher(launcher)
                          .Drive('C', driveC)
                          .Args("-G " + args)
                          .ErrIntoOut()
                          .Run();
  return RunResult{r.exit, Lines(r.out), Lines(r.screen)};
}

RunResult RunOn(const test::TempDir& dir, const LoopMount& disk, const std::string& args) {
  return RunIn(dir, disk.mountPoint(), args);
}

// The line after the first one that starts with `start`; "" when none.
std::string LineAfter(const std::vector<std::string>& lines, const std::string& start) {
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].starts_with(start)) return lines[i + 1];
  }
  return "";
}

// The first line that starts with `start`; "" when none.
std::string LineOf(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& line : lines) {
    if (line.starts_with(start)) return line;
  }
  return "";
}

// A count as the program shows it: digits with commas between groups of 3.
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Unmounts and mounts again, so that what the test wrote is in the image.
void ThroughTheMedium(LoopMount& disk) {
  ASSERT_TRUE(disk.Unmount());
  ASSERT_TRUE(disk.Mount());
}

TEST(CleanOnMedium, CleaningLeavesNothingOfTheOldContentsOnTheDisk) {
  for (bool clean : {true, false}) {
    SCOPED_TRACE(clean ? "-L+" : "-L-");
    test::TempDir dir;
    LoopMount disk(dir, "mkfs.ext4 -q -F", 16);
    if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

    const std::string marker = Marker(std::to_string(clean));
    WriteBytes(disk / "FILE.DAT", Repeated(marker, 200000 / marker.size() + 1));
    // Through an unmount, so the pattern is on the medium before the run.
    ASSERT_TRUE(disk.Unmount());
    ASSERT_TRUE(FileHolds(disk.image(), marker));
    ASSERT_TRUE(disk.Mount());

    std::string out = dir / "out.txt";
    int code =
        Shell(std::string("setsid -w '") + NV_BINARY + "' --drive=C:'" + disk.mountPoint() + "' " +
              (clean ? "-L+" : "-L-") + " -C- 'C:\\FILE.DAT' </dev/null >'" + out + "' 2>&1");
    EXPECT_EQ(code, 0) << Slurp(out);
    EXPECT_FALSE(dir.Exists("mnt/FILE.DAT"));
    ASSERT_TRUE(disk.Unmount());

    EXPECT_EQ(FileHolds(disk.image(), marker), !clean);
  }
}

// Sets the no-copy-on-write attribute, which btrfs takes only while the
// file is empty.
bool SetNoCopyOnWrite(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_NOCOW_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

TEST(CleanOnMedium, BtrfsCleansAFileWrittenInPlaceAndReportsOneCopiedOnWrite) {
  test::TempDir dir;
  LoopMount disk(dir, "mkfs.btrfs -q -f", 128);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

  // Large enough that btrfs keeps the data in extents of its own, not
  // inline in its metadata.
  const std::string cow = Marker("COW"), inPlace = Marker("NOCOW");
  WriteBytes(disk / "COW.DAT", Repeated(cow, 4000));
  WriteBytes(disk / "NOCOW.DAT", "");
  ASSERT_TRUE(SetNoCopyOnWrite(disk / "NOCOW.DAT"));
  WriteBytes(disk / "NOCOW.DAT", Repeated(inPlace, 4000));
  ASSERT_TRUE(disk.Unmount());
  ASSERT_TRUE(FileHolds(disk.image(), cow));
  ASSERT_TRUE(FileHolds(disk.image(), inPlace));
  ASSERT_TRUE(disk.Mount());
  const int64_t bytes = static_cast<int64_t>(cow.size() + inPlace.size()) * 4000;

  // An empty file has nothing to reach: no message for it.
  WriteBytes(disk / "EMPTY.DAT", "");

  // Fake mode asks the same questions of the file system and shows the
  // same, changing nothing.
  RunResult fake = RunOn(dir, disk, "-F+ -L+ -C- 'C:\\COW.DAT' 'C:\\NOCOW.DAT' 'C:\\EMPTY.DAT'");
  EXPECT_EQ(fake.code, 0) << testing::PrintToString(fake.log);
  EXPECT_EQ(LineAfter(fake.log, ">C:\\COW.DAT "), kOutOfReach);
  EXPECT_EQ(CountOf(fake.log, kOutOfReach), 1u) << testing::PrintToString(fake.log);
  EXPECT_TRUE(dir.Exists("mnt/COW.DAT") && dir.Exists("mnt/NOCOW.DAT") &&
              dir.Exists("mnt/EMPTY.DAT"));

  RunResult r = RunOn(dir, disk, "-L+ -C- 'C:\\COW.DAT' 'C:\\NOCOW.DAT' 'C:\\EMPTY.DAT'");
  EXPECT_EQ(r.code, kExitNotCleaned) << testing::PrintToString(r.log);
  EXPECT_EQ(LineAfter(r.log, ">C:\\COW.DAT "), kOutOfReach);
  EXPECT_EQ(CountOf(r.log, kOutOfReach), 1u) << testing::PrintToString(r.log);
  EXPECT_EQ(CountOf(r.screen, kOutOfReach), 1u) << testing::PrintToString(r.screen);
  // Its bytes are counted like any other file's.
  EXPECT_TRUE(LineOf(r.screen, "Norvakel finished").ends_with("bytes deleted " + Grouped(bytes)))
      << testing::PrintToString(r.screen);
  EXPECT_FALSE(dir.Exists("mnt/COW.DAT"));
  EXPECT_FALSE(dir.Exists("mnt/NOCOW.DAT"));
  EXPECT_FALSE(dir.Exists("mnt/EMPTY.DAT"));
  ASSERT_TRUE(disk.Unmount());

  // The message tells the truth: the copied-on-write data is still there.
  EXPECT_TRUE(FileHolds(disk.image(), cow));
  EXPECT_FALSE(FileHolds(disk.image(), inPlace));
}

// Makes `to` a copy of `from` that shares its blocks (a reflink).
bool CloneFile(const std::string& from, const std::string& to) {
  int src = open(from.c_str(), O_RDONLY);
  int dst = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = src >= 0 && dst >= 0 && ioctl(dst, FICLONE, src) == 0;
  if (src >= 0) close(src);
  if (dst >= 0) close(dst);
  return ok;
}

TEST(CleanOnMedium, XfsReportsASharedCopyAndLeavesTheOtherWhole) {
  test::TempDir dir;
  LoopMount disk(dir, "mkfs.xfs -q -f -m reflink=1", 300);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

  const std::string shared = Marker("SHARED"), own = Marker("OWN");
  const std::string contents = Repeated(shared, 4000);
  WriteBytes(disk / "A.DAT", contents);
  ASSERT_TRUE(CloneFile(disk / "A.DAT", disk / "B.DAT")) << "no reflink on this xfs";
  WriteBytes(disk / "C.DAT", Repeated(own, 4000));
  ThroughTheMedium(disk);

  RunResult r = RunOn(dir, disk, "-L+ -C- 'C:\\A.DAT' 'C:\\C.DAT'");
  EXPECT_EQ(r.code, kExitNotCleaned) << testing::PrintToString(r.log);
  EXPECT_EQ(LineAfter(r.log, ">C:\\A.DAT "), kOutOfReach);
  EXPECT_EQ(CountOf(r.log, kOutOfReach), 1u) << testing::PrintToString(r.log);
  EXPECT_FALSE(dir.Exists("mnt/A.DAT"));
  EXPECT_FALSE(dir.Exists("mnt/C.DAT"));
  EXPECT_EQ(Slurp(disk / "B.DAT"), contents);
  ASSERT_TRUE(disk.Unmount());

  // A file of its own is cleaned on xfs as on ext4.
  EXPECT_FALSE(FileHolds(disk.image(), own));
}

// An overlay of `upper` over `lower` at `at` for the object's lifetime.
class Overlay {
 public:
  Overlay(const std::string& lower, const std::string& upper, const std::string& work,
          const std::string& at)
      : at_(at) {
    mounted_ = Shell("mkdir -p '" + upper + "' '" + work + "' '" + at +
                     "' && mount -t overlay overlay -o lowerdir='" + lower + "',upperdir='" +
                     upper + "',workdir='" + work + "' '" + at + "'") == 0;
  }
  ~Overlay() {
    if (mounted_) Shell("umount '" + at_ + "'");
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// Rewrites the first 4,096 bytes of `path` in place with the bytes they
// hold, and syncs.
bool RewriteFirstBlock(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  std::string block(4096, '\0');
  const bool ok = pread(fd, block.data(), block.size(), 0) == 4096 &&
                  pwrite(fd, block.data(), block.size(), 0) == 4096 && fsync(fd) == 0;
  close(fd);
  return ok;
}

// A reflinked copy of `path` (cp --reflink), then the file's first block
// rewritten and the copy deleted again: nothing shares the file's extents
// any more, but xfs keeps new blocks ready for the range around the
// rewritten one while the file stays in memory (its copy-on-write
// preallocation), and writes the overwrite there. The first block must not
// hold the marker: the copy took the old one, freed with it.
bool ReflinkedOnce(const std::string& path) {
  return CloneFile(path, path + ".COPY") && RewriteFirstBlock(path) &&
         unlink((path + ".COPY").c_str()) == 0 && Shell("sync") == 0;
}

// Writes a no-copy-on-write file at `path` holding `contents`.
bool WriteNoCopyOnWrite(const std::string& path, const std::string& contents) {
  WriteBytes(path, "");
  if (!SetNoCopyOnWrite(path)) return false;
  WriteBytes(path, contents);
  return true;
}

// What the run may say of the file in a row below.
enum class Said {
  kOutOfReach,  // out of reach before anything is written
  kJournaled,   // its data goes through the journal
  // Whatever the kernel does with the write: out of reach before it, moved
  // by it, or cleaned where the kernel wrote in place after all (the image
  // then holds none of the data).
  kAnyTruth,
  kByProbe,  // out of reach if its data is inline, else cleaned or moved
};

// Files whose data a write in place does not reach, each on the file
// system that keeps it so: the program says so, before the write where it
// can be told and after it where the file system put the overwrite in new
// blocks, deletes the file without claiming a clean, and the data is still
// where it was, as it said. A file the program says it cleaned has no byte
// left on the medium.
struct ReachCase {
  const char* what;
  const char* mkfs;
  int megabytes;
  // Writes F.DAT holding `contents` and returns the drive for C: (a host
  // directory, or an image holding F.DAT); "" when the medium cannot be
  // made so.
  std::string (*make)(const test::TempDir& dir, LoopMount& disk, const std::string& contents);
  size_t size;
  Said said;
  // Synced, not unmounted, before the run: what the file system keeps of
  // the file only in memory lasts until the run.
  bool staysMounted = false;
};

void RunReachCase(const ReachCase& c);

TEST(CleanOnMedium, DataThatAWriteInPlaceCannotReachIsReportedAndLeftAsItIs) {
  const ReachCase cases[] = {
      {"ext4 keeps a 40-byte file inside its inode", "mkfs.ext4 -q -F -O inline_data", 16,
       [](const test::TempDir&, LoopMount& disk, const std::string& contents) {
         WriteBytes(disk / "F.DAT", contents);
         return disk.mountPoint();
       },
       40, Said::kByProbe},
      {"btrfs keeps a 1,000-byte no-copy-on-write file inline", "mkfs.btrfs -q -f", 128,
       [](const test::TempDir&, LoopMount& disk, const std::string& contents) {
         return WriteNoCopyOnWrite(disk / "F.DAT", contents) ? disk.mountPoint() : std::string();
       },
       1000, Said::kByProbe},
      // The same file where the mount keeps no data inline: it gets a
      // regular extent, which an overwrite after a mount without the option
      // makes inline again.
      {"btrfs mounted with max_inline=0 gives the same file an extent", "mkfs.btrfs -q -f", 128,
       [](const test::TempDir&, LoopMount& disk, const std::string& contents) {
         if (Shell("mount -o remount,max_inline=0 '" + disk.mountPoint() + "'") != 0)
           return std::string();
         return WriteNoCopyOnWrite(disk / "F.DAT", contents) ? disk.mountPoint() : std::string();
       },
       1000, Said::kByProbe},
      {"btrfs shares a no-copy-on-write file with a snapshot taken after it was written",
       "mkfs.btrfs -q -f", 128,
       [](const test::TempDir&, LoopMount& disk, const std::string& contents) {
         if (Shell("btrfs -q subvolume create '" + (disk / "VOL") + "' >/dev/null") != 0 ||
             !WriteNoCopyOnWrite(disk / "VOL/F.DAT", contents) ||
             Shell("sync && btrfs -q subvolume snapshot '" + (disk / "VOL") + "' '" +
                   (disk / "SNAP") + "' >/dev/null") != 0)
           return std::string();
         return disk / "VOL";
       },
       100000, Said::kOutOfReach},
      // Once the snapshot is gone nothing shows the extent shared, but btrfs
      // still copies it on the next write; as root its trees tell so before
      // the write, and the overwrite's move would tell after it.
      {"btrfs copies a no-copy-on-write file of a subvolume snapshotted once", "mkfs.btrfs -q -f",
       128,
       [](const test::TempDir&, LoopMount& disk, const std::string& contents) {
         if (Shell("btrfs -q subvolume create '" + (disk / "VOL") + "' >/dev/null") != 0 ||
             !WriteNoCopyOnWrite(disk / "VOL/F.DAT", contents) ||
             Shell("sync && btrfs -q subvolume snapshot '" + (disk / "VOL") + "' '" +
                   (disk / "SNAP") + "' >/dev/null && btrfs -q subvolume delete -c '" +
                   (disk / "SNAP") + "' >/dev/null && btrfs -q subvolume sync '" +
                   disk.mountPoint() + "' && sync") != 0)
           return std::string();
         return disk / "VOL";
       },
       100000, Said::kOutOfReach},
      {"xfs rewrites a file reflinked once elsewhere", "mkfs.xfs -q -f -m reflink=1", 300,
       [](const test::TempDir&, LoopMount& disk, const std::string& contents) {
         WriteBytes(disk / "F.DAT", std::string(4096, 'h') + contents);
         return ReflinkedOnce(disk / "F.DAT") ? disk.mountPoint() : std::string();
       },
       100000, Said::kAnyTruth, true},
      {"a FAT image stored on an xfs file reflinked once", "mkfs.xfs -q -f -m reflink=1", 300,
       [](const test::TempDir& dir, LoopMount& disk, const std::string& contents) {
         const std::string image = disk / "FAT.IMG";
         WriteBytes(dir / "f.dat", contents);
         if (!test::MissingTool({"mkfs.fat", "mcopy"}).empty() ||
             test::RunCommand("truncate -s 16M " + test::Quote(image) + " && mkfs.fat -F 16 " +
                              test::Quote(image))
                     .status != 0 ||
             test::Mtools("mcopy", image, test::Quote(dir / "f.dat") + " ::F.DAT").status != 0 ||
             !ReflinkedOnce(image))
           return std::string();
         return image;
       },
       100000, Said::kAnyTruth, true},
      {"ext4 mounted to journal data", "mkfs.ext4 -q -F", 32,
       [](const test::TempDir&, LoopMount& disk, const std::string& contents) {
         if (!disk.Unmount() ||
             test::RunCommand("tune2fs -o journal_data " + test::Quote(disk.image())).status != 0 ||
             !disk.Mount())
           return std::string();
         WriteBytes(disk / "F.DAT", contents);
         return disk.mountPoint();
       },
       100000, Said::kJournaled},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunReachCase(c);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

// The journal-data attribute of one file: setting it needs CAP_SYS_RESOURCE,
// which a container may lack.
TEST(CleanOnMedium, AFileWhoseDataIsJournaledIsReportedAndLeftAsItIs) {
  test::TempDir dir;
  LoopMount disk(dir, "mkfs.ext4 -q -F", 32);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();
  WriteBytes(disk / "PROBE", "probe");
  if (Shell("chattr +j '" + (disk / "PROBE") + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "the journal-data attribute cannot be set here (chattr +j refused)";
  RunReachCase({"ext4 journals the data of a file with the attribute", "mkfs.ext4 -q -F", 32,
                [](const test::TempDir&, LoopMount& disk, const std::string& contents) {
                  WriteBytes(disk / "F.DAT", contents);
                  if (Shell("chattr +j '" + (disk / "F.DAT") + "'") != 0) return std::string();
                  return disk.mountPoint();
                },
                100000, Said::kJournaled});
}

void RunReachCase(const ReachCase& c) {
  {
    test::TempDir dir;
    LoopMount disk(dir, c.mkfs, c.megabytes);
    if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

    const std::string marker = Marker("REACH");
    std::string contents = Repeated(marker, c.size / marker.size() + 1);
    contents.resize(c.size);
    const std::string driveC = c.make(dir, disk, contents);
    ASSERT_NE(driveC, "") << "the medium could not be made";
    if (c.staysMounted) {
      ASSERT_EQ(Shell("sync"), 0);
    } else {
      ThroughTheMedium(disk);
    }
    ASSERT_TRUE(FileHolds(disk.image(), marker));
    struct stat st {};
    const bool image = stat(driveC.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::optional<bool> isInline;
    if (c.said == Said::kByProbe) {
      isInline = test::DataIsInline(driveC + "/F.DAT");
      ASSERT_TRUE(isInline.has_value()) << "the extent map of the file cannot be read";
    }

    RunResult r = RunIn(dir, driveC, "-L+ -C- 'C:\\F.DAT'");
    // Said before the write, after it, or nothing: cleaned.
    const char* message = LineAfter(r.log, ">C:\\F.DAT ") == kOutOfReach  ? kOutOfReach
                          : LineAfter(r.log, ">C:\\F.DAT ") == kJournaled ? kJournaled
                          : LineAfter(r.log, ">C:\\F.DAT ") == kMoved     ? kMoved
                                                                          : nullptr;
    SCOPED_TRACE(message ? message : "cleaned");
    switch (c.said) {
      case Said::kOutOfReach:
        EXPECT_EQ(message, kOutOfReach);
        break;
      case Said::kJournaled:
        EXPECT_EQ(message, kJournaled);
        break;
      case Said::kAnyTruth:
        EXPECT_NE(message, kJournaled);
        if (!message) std::printf("%s: this kernel wrote the overwrite in place\n", c.what);
        break;
      case Said::kByProbe:
        if (*isInline) {
          EXPECT_EQ(message, kOutOfReach);
        } else {
          EXPECT_NE(message, kOutOfReach);
        }
        break;
    }
    EXPECT_EQ(r.code, message ? kExitNotCleaned : 0) << testing::PrintToString(r.log);
    if (message) {
      EXPECT_EQ(CountOf(r.log, message), 1u) << testing::PrintToString(r.log);
      EXPECT_EQ(CountOf(r.screen, message), 1u) << testing::PrintToString(r.screen);
    }
    if (image) {
      EXPECT_FALSE(test::Contains(test::Mtools("mdir", driveC, "-b ::").out, "F.DAT"));
    } else {
      EXPECT_NE(access((driveC + "/F.DAT").c_str(), F_OK), 0);
    }
    ASSERT_TRUE(disk.Unmount());
    // Not cleaned, the bytes are where the file had them. Cleaned, none is
    // left.
    EXPECT_EQ(FileHolds(disk.image(), marker), message != nullptr);
  }
}

// tmpfs keeps data in memory, where a write stays in place without an
// extent map to show it: its files are cleaned and read back.
TEST(CleanOnMedium, ATmpfsFileIsCleanedWithoutAnExtentMap) {
  if (geteuid() != 0) GTEST_SKIP() << "not running as root: no tmpfs can be mounted";
  test::TempDir dir;
  const std::string mnt = dir / "tmpfs";
  ASSERT_EQ(Shell("mkdir -p '" + mnt + "'"), 0);
  if (Shell("mount -t tmpfs -o size=8m tmpfs '" + mnt + "'") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  WriteBytes(mnt + "/F.DAT", Repeated(Marker("TMPFS"), 3000));
  const std::string out = dir / "out.txt";
  const int code = Shell(std::string("setsid -w '") + NV_BINARY + "' --drive=C:'" + mnt +
                         "' --verify --record='" + (dir / "run.jsonl") +
                         "' -G -L+ -C- 'C:\\F.DAT' </dev/null >'" + out + "' 2>/dev/null");
  Shell("umount '" + mnt + "'");
  const std::vector<std::string> log = Lines(Slurp(out));
  EXPECT_EQ(code, 0) << testing::PrintToString(log);
  EXPECT_EQ(log.size(), 3u) << testing::PrintToString(log);  // no message after the entry line
  const std::string record = Slurp(dir / "run.jsonl");
  EXPECT_NE(record.find("\"verified\":true,\"outcome\":\"cleaned\""), std::string::npos) << record;
}

// A file of an overlay's lower layer: a write reaches at best a copy in the
// upper layer. The program says so; the lower file keeps every byte, and
// the overlay shows the file deleted.
TEST(CleanOnMedium, ALowerLayerFileOfAnOverlayIsReportedAndKeptWhole) {
  test::TempDir dir;
  LoopMount disk(dir, "mkfs.ext4 -q -F", 16);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();
  const std::string marker = Marker("LOWER");
  const std::string contents = Repeated(marker, 200000 / marker.size());
  ASSERT_EQ(Shell("mkdir '" + (disk / "lower") + "'"), 0);
  WriteBytes(disk / "lower/F.DAT", contents);
  Overlay overlay(disk / "lower", disk / "upper", disk / "work", dir / "ovl");
  if (!overlay.mounted()) GTEST_SKIP() << "skipped: no overlay file system";

  RunResult r = RunIn(dir, dir / "ovl", "-L+ -C- 'C:\\F.DAT'");
  EXPECT_EQ(r.code, kExitNotCleaned) << testing::PrintToString(r.log);
  EXPECT_EQ(LineAfter(r.log, ">C:\\F.DAT "), kOutOfReach) << testing::PrintToString(r.log);
  EXPECT_FALSE(dir.Exists("ovl/F.DAT"));
  EXPECT_EQ(Slurp(disk / "lower/F.DAT"), contents);
}

// A FAT image is a host file too: on btrfs, unless the image has the
// no-copy-on-write attribute, writes to it go to new blocks, and the old
// bytes of every file in it stay on the host medium. The run says so; an
// image written in place is cleaned, and the host medium keeps nothing.
TEST(CleanOnMedium, AFileOfAFatImageIsCleanedOnlyWhereTheHostWritesTheImageInPlace) {
  const std::string missing = test::MissingTool({"mkfs.fat", "mcopy"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "no copy on write" : "copied on write");
    test::TempDir dir;
    LoopMount disk(dir, "mkfs.btrfs -q -f", 128);
    if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

    const std::string image = disk / "FAT.IMG";
    WriteBytes(image, "");
    if (inPlace) {
      ASSERT_TRUE(SetNoCopyOnWrite(image));
    }
    ASSERT_EQ(test::RunCommand("truncate -s 16M " + test::Quote(image) + " && mkfs.fat -F 16 " +
                               test::Quote(image))
                  .status,
              0);
    const std::string marker = Marker("IMAGE");
    WriteBytes(dir / "f.dat", Repeated(marker, 20000 / marker.size()));
    ASSERT_EQ(test::Mtools("mcopy", image, test::Quote(dir / "f.dat") + " ::F.DAT").status, 0);
    ThroughTheMedium(disk);
    ASSERT_TRUE(FileHolds(disk.image(), marker));

    const std::string out = dir / "out.txt";
    const int code =
        Shell(std::string("setsid -w '") + NV_BINARY + "' --drive=A:'" + image + "' --drive=C:'" +
              dir.path() + "' -G -L+ -C- 'A:\\F.DAT' </dev/null >'" + out + "' 2>&1");
    const std::vector<std::string> log = Lines(Slurp(out));
    EXPECT_EQ(code, inPlace ? 0 : kExitNotCleaned) << testing::PrintToString(log);
    EXPECT_EQ(CountOf(log, kOutOfReach), inPlace ? 0u : 1u) << testing::PrintToString(log);
    EXPECT_FALSE(test::Contains(test::Mtools("mdir", image, "-b ::").out, "F.DAT"));
    ASSERT_TRUE(disk.Unmount());
    EXPECT_EQ(FileHolds(disk.image(), marker), !inPlace);
  }
}

// Fills the file system that holds `path` with one file, to its last block.
void FillUp(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string chunk(65536, 'f');
  size_t size = chunk.size();
  while (size > 0) {
    ssize_t n = write(fd, chunk.data(), size);
    if (n < 0) size /= 2;  // full for this size: try smaller pieces
  }
  fsync(fd);
  close(fd);
}

TEST(CleanOnMedium, ASparseFileIsCleanedWithoutAllocatingItsHole) {
  test::TempDir dir;
  LoopMount disk(dir, "mkfs.ext4 -q -F -m 0", 16);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

  // Data, a hole four times the size of the whole file system, data.
  const std::string first = Marker("FIRST"), second = Marker("SECOND");
  const off_t mib = 1 << 20;
  {
    int fd = open((disk / "SPARSE.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string a = Repeated(first, mib / first.size());
    const std::string b = Repeated(second, mib / second.size());
    ASSERT_EQ(pwrite(fd, a.data(), a.size(), 0), static_cast<ssize_t>(a.size()));
    ASSERT_EQ(pwrite(fd, b.data(), b.size(), 65 * mib), static_cast<ssize_t>(b.size()));
    close(fd);
  }
  // Nothing is left to allocate: the file can never hold more blocks than
  // its data has during the run, and a write into the hole would end it
  // with "Disk error".
  FillUp(disk / "FILLER");
  ThroughTheMedium(disk);
  struct stat st {};
  ASSERT_EQ(stat((disk / "SPARSE.DAT").c_str(), &st), 0);
  const int64_t length = st.st_size;

  RunResult r = RunOn(dir, disk, "-L+ -C- 'C:\\SPARSE.DAT'");
  EXPECT_EQ(r.code, 0) << testing::PrintToString(r.screen);
  const std::string entry = LineOf(r.screen, " C:\\SPARSE.DAT ");
  EXPECT_TRUE(entry.ends_with("100%")) << testing::PrintToString(r.screen);
  EXPECT_TRUE(LineOf(r.screen, "Norvakel finished").ends_with("bytes deleted " + Grouped(length)))
      << testing::PrintToString(r.screen);
  EXPECT_FALSE(dir.Exists("mnt/SPARSE.DAT"));
  ASSERT_TRUE(disk.Unmount());

  EXPECT_FALSE(FileHolds(disk.image(), first));
  EXPECT_FALSE(FileHolds(disk.image(), second));
}

// Space kept allocated past the end (fallocate with FALLOC_FL_KEEP_SIZE)
// makes the block count of a sparse file as large as its length: the clean
// must still find the hole and write only the data, on a disk that has no
// block left for the hole.
TEST(CleanOnMedium, ASparseFileWithSpaceKeptPastItsEndIsCleanedOnAFullDisk) {
  test::TempDir dir;
  LoopMount disk(dir, "mkfs.ext4 -q -F -m 0", 16);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

  // 64 KiB of data, then a hole to 1 MiB, and 1 MiB kept past the end.
  const std::string marker = Marker("KEPT");
  const off_t mib = 1 << 20;
  {
    int fd = open((disk / "KEPT.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string data = Repeated(marker, 65536 / marker.size());
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(ftruncate(fd, mib), 0);
    ASSERT_EQ(fallocate(fd, FALLOC_FL_KEEP_SIZE, mib, mib), 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    ASSERT_GE(static_cast<int64_t>(st.st_blocks) * 512, static_cast<int64_t>(st.st_size));
    close(fd);
  }
  FillUp(disk / "FILLER");
  ThroughTheMedium(disk);

  RunResult r = RunOn(dir, disk, "-L+ -C- 'C:\\KEPT.DAT'");
  EXPECT_EQ(r.code, 0) << testing::PrintToString(r.screen);
  EXPECT_TRUE(LineOf(r.screen, " C:\\KEPT.DAT ").ends_with("100%"))
      << testing::PrintToString(r.screen);
  EXPECT_FALSE(dir.Exists("mnt/KEPT.DAT"));
  ASSERT_TRUE(disk.Unmount());
  EXPECT_FALSE(FileHolds(disk.image(), marker));
}

// The process that strace, writing its trace to `trace`, reports stopped
// by the SIGSTOP it injected; 0 when none is within a minute. strace writes
// the line once the process has stopped, so a SIGCONT after it cannot come
// too early.
pid_t StoppedByTracer(const std::string& trace) {
  for (int tries = 0; tries < 6000; ++tries) {
    for (const std::string& line : Lines(Slurp(trace))) {
      if (line.find("--- stopped by SIGSTOP ---") != std::string::npos)
        return static_cast<pid_t>(std::stol(line));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Another program writes into a hole that the overwrite has passed, without
// making the file longer, and syncs it. The program is stopped (by a signal
// that strace injects into its sync, taken as the sync returns), the hole is
// filled, and it goes on: what lies in the hole now is overwritten too,
// before the cut frees its blocks.
TEST(CleanOnMedium, AHoleFilledBehindTheOverwriteIsOverwrittenToo) {
  if (Shell("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  test::TempDir dir;
  // Without a journal each file is flushed on its own before its cut
  // (fdatasync), the one call where the tracer stops the program.
  LoopMount disk(dir, "mkfs.ext4 -q -F -O ^has_journal", 16);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

  // Data, a hole of 2 MiB, data; the hole's middle is filled later.
  const std::string first = Marker("FIRST"), filled = Marker("FILLED"), last = Marker("LAST");
  const off_t kib = 1024;
  const std::string a = Repeated(first, 64 * kib / first.size());
  const std::string b = Repeated(filled, 64 * kib / filled.size());
  const std::string c = Repeated(last, 64 * kib / last.size());
  {
    int fd = open((disk / "HOLE.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, a.data(), a.size(), 0), static_cast<ssize_t>(a.size()));
    ASSERT_EQ(pwrite(fd, c.data(), c.size(), 2048 * kib), static_cast<ssize_t>(c.size()));
    close(fd);
  }
  ThroughTheMedium(disk);

  RunResult r;
  const std::string trace = dir / "trace.txt";
  std::thread run([&] {
    r = RunIn(dir, disk.mountPoint(), "-L+ -C- 'C:\\HOLE.DAT'",
              "env ASAN_OPTIONS=detect_leaks=0 strace -f -o '" + trace +
                  "' -e trace=fdatasync -e inject=fdatasync:signal=SIGSTOP:when=1 ");
  });
  const pid_t stopped = StoppedByTracer(trace);
  if (stopped != 0) {
    int fd = open((disk / "HOLE.DAT").c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pwrite(fd, b.data(), b.size(), 1024 * kib), static_cast<ssize_t>(b.size()));
    EXPECT_EQ(fsync(fd), 0);
    close(fd);
    kill(stopped, SIGCONT);
  }
  run.join();
  ASSERT_NE(stopped, 0) << "the program never stopped at its sync: "
                        << testing::PrintToString(r.log);

  EXPECT_EQ(r.code, 0) << testing::PrintToString(r.log);
  EXPECT_TRUE(LineOf(r.screen, " C:\\HOLE.DAT ").ends_with("100%"))
      << testing::PrintToString(r.screen);
  EXPECT_FALSE(dir.Exists("mnt/HOLE.DAT"));
  ASSERT_TRUE(disk.Unmount());
  EXPECT_FALSE(FileHolds(disk.image(), first));
  EXPECT_FALSE(FileHolds(disk.image(), filled));
  EXPECT_FALSE(FileHolds(disk.image(), last));
}

TEST(CleanOnMedium, AFileThatGrowsWhileHeldIsCleanedToItsEnd) {
  if (!test::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  test::TempDir dir;
  LoopMount disk(dir, "mkfs.ext4 -q -F", 32);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

  const std::string marker = Marker("GROWN");
  WriteBytes(disk / "GROW.DAT", Repeated(marker, 65536 / marker.size()));
  ASSERT_EQ(chmod((disk / "GROW.DAT").c_str(), 0444), 0);
  ThroughTheMedium(disk);

  // The size is taken before the read-only question, the file is opened
  // after it: another program appends 4 MiB while the question waits.
  test::TmuxSession tmux(80, 25);
  tmux.Run(std::string(NV_BINARY) + " " + test::ShellQuote("--drive=C:" + disk.mountPoint()) + " " +
           test::ShellQuote("--screen=" + (dir / "screen.txt")) + " -L+ -C- 'C:\\GROW.DAT'");
  ASSERT_TRUE(tmux.WaitForText("DELETE anyway?"));
  WriteBytes(disk / "GROW.DAT", Repeated(marker, (4 << 20) / marker.size()));
  tmux.SendKeys({"y"}, true);
  std::optional<int> code = tmux.WaitForExit(std::chrono::seconds(60));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);

  std::vector<std::string> screen = Lines(Slurp(dir / "screen.txt"));
  EXPECT_TRUE(LineOf(screen, " C:\\GROW.DAT ").ends_with("100%")) << testing::PrintToString(screen);
  EXPECT_EQ(LineOf(screen, "File is still growing"), "");
  EXPECT_FALSE(dir.Exists("mnt/GROW.DAT"));
  ASSERT_TRUE(disk.Unmount());
  EXPECT_FALSE(FileHolds(disk.image(), marker));
}

// What cleaning cannot reach on a host file system: the directory entry.
// ext4 leaves the name of a deleted file in its directory block.
TEST(CleanOnMedium, Ext4KeepsTheNameOfACleanedFileInItsDirectory) {
  test::TempDir dir;
  LoopMount disk(dir, "mkfs.ext4 -q -F", 16);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();

  const std::string name = "nvname-" + std::to_string(getpid()) + "-quarterly-review.txt";
  const std::string marker = Marker("NAMED");
  WriteBytes(disk / name, Repeated(marker, 2000));
  ThroughTheMedium(disk);

  RunResult r = RunOn(dir, disk, "-L+ -C- 'C:\\*.TXT'");
  EXPECT_EQ(r.code, 0) << testing::PrintToString(r.log);
  EXPECT_FALSE(dir.Exists("mnt/" + name));
  ASSERT_TRUE(disk.Unmount());
  EXPECT_FALSE(FileHolds(disk.image(), marker));
  EXPECT_TRUE(FileHolds(disk.image(), name));
}

}  // namespace
}  // namespace nv
