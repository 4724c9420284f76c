// A cleaned file's contents must be gone from the medium itself, not only
// from the file, and where the program cannot reach them it must say so:
// the real program runs on small ext4, btrfs and xfs images mounted through
// a loop device, and the images are searched afterwards. Needs root, loop
// support and the mkfs tools; otherwise a test says so and is skipped.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/loop_mount.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv {
namespace {

using test::FileHolds;
using test::LoopMount;
using test::Repeated;

constexpr const char* kOutOfReach =
    "File data cannot be overwritten in place.  Not cleaned, only deleted!";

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

RunResult RunOn(const test::TempDir& dir, const LoopMount& disk, const std::string& args) {
  const std::string out = dir / "out.txt";
  const std::string screen = dir / "screen.txt";
  RunResult r;
  r.code = Shell(std::string("setsid -w '") + NV_BINARY + "' --drive=C:'" + disk.mountPoint() +
                 "' --screen='" + screen + "' -G " + args + " </dev/null >'" + out + "' 2>&1");
  r.log = Lines(Slurp(out));
  r.screen = Lines(Slurp(screen));
  return r;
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
    int code = Shell(std::string("setsid -w '") + NV_BINARY + "' --drive=C:'" + disk.mountPoint() +
                     "' " + (clean ? "-L+" : "-L-") + " -C- 'C:\\FILE.DAT' </dev/null >'" + out +
                     "' 2>&1");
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
  EXPECT_TRUE(dir.Exists("mnt/COW.DAT") && dir.Exists("mnt/NOCOW.DAT") && dir.Exists("mnt/EMPTY.DAT"));

  RunResult r = RunOn(dir, disk, "-L+ -C- 'C:\\COW.DAT' 'C:\\NOCOW.DAT' 'C:\\EMPTY.DAT'");
  EXPECT_EQ(r.code, 6) << testing::PrintToString(r.log);  // a file was left uncleaned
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
  EXPECT_EQ(r.code, 6) << testing::PrintToString(r.log);  // a file was left uncleaned
  EXPECT_EQ(LineAfter(r.log, ">C:\\A.DAT "), kOutOfReach);
  EXPECT_EQ(CountOf(r.log, kOutOfReach), 1u) << testing::PrintToString(r.log);
  EXPECT_FALSE(dir.Exists("mnt/A.DAT"));
  EXPECT_FALSE(dir.Exists("mnt/C.DAT"));
  EXPECT_EQ(Slurp(disk / "B.DAT"), contents);
  ASSERT_TRUE(disk.Unmount());

  // A file of its own is cleaned on xfs as on ext4.
  EXPECT_FALSE(FileHolds(disk.image(), own));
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
