// Runs of the real binary on what an adversary or an unlucky user hands it:
// a directory with more similar long names than one alias form holds, a FAT
// name made of terminal controls, failures whose host reason a script needs.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/fat_image_tools.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/headless_run.h"
#include "support/release_binary.h"

namespace nv::test {
namespace {

// Runs norvakel without a terminal, keys from /dev/null, with `drives` and
// `args`; `prefix` goes before the binary (a resource limit, say). Output
// files go into `work`.
RunResult RunNorvakel(const TempDir& work, const std::string& drives, const std::string& args,
                      const std::string& prefix = "", const std::string& binary = NV_BINARY) {
  return ProgramRun(work.path()).Launcher(prefix).Program(binary).Options(drives).Args(args).Run();
}

size_t CountEntries(const std::string& path) {
  size_t n = 0;
  DIR* d = opendir(path.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") ++n;
  }
  closedir(d);
  return n;
}

// 47,000 camera names share the prefix IMG_ and the extension JPG: more than
// the 36^3 aliases of the narrow form. A search that reads the directory
// ends, and a deletion without questions takes every file.
TEST(HostileRuns, ACameraFolderOfMoreNamesThanOneAliasFormHoldsIsSearchedAndDeleted) {
  TempDir work, drive;
  const int kFiles = 47000;
  drive.MakeDir("CAM");
  for (int i = 0; i < kFiles; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/CAM/IMG_20231223_%06d.jpg", drive.path().c_str(), i);
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  const std::string mount = ShellQuote("--drive=C:" + drive.path());

  RunResult search = RunNorvakel(work, mount, "-C- 'C:\\CAM\\*.BAK'");
  EXPECT_EQ(search.exit, 0) << search.out << search.err;
  EXPECT_EQ(CountEntries(drive / "CAM"), static_cast<size_t>(kFiles));

  RunResult erase = RunNorvakel(work, mount, "-C- 'C:\\CAM\\*.JPG'");
  EXPECT_EQ(erase.exit, 0) << erase.out << erase.err;
  EXPECT_NE(erase.screen.find("Files deleted 47,000"), std::string::npos) << erase.screen;
  EXPECT_EQ(CountEntries(drive / "CAM"), 0u);
}

// The bytes of `text` that a terminal would act on: below 0x20 or 0x7F,
// once the given line ends are taken out.
std::string ControlBytes(std::string text, const std::string& lineEnd) {
  for (size_t at; (at = text.find(lineEnd)) != std::string::npos;) text.erase(at, lineEnd.size());
  std::string found;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) found += c;
  }
  return found;
}

// A short name that sets a terminal's title: ESC ] 0 ; PWNE . D BEL, written
// into a real FAT image's slot, and the same bytes in the tokens of a
// parameter file. Whatever of them reaches the log, standard output or
// standard error holds the CP437 glyphs of those bytes in UTF-8 (ESC the
// arrow, BEL the bullet), never the bytes.
TEST(HostileRuns, ControlBytesOfANameReachNoOutputRaw) {
  std::string missing = MissingTool({"mkfs.fat", "mcopy"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  TempDir work, host;
  const std::string image = work / "disk.img";
  MakeImage(image, 12);
  work.WriteFile("PWNEXXXX.DXX", "hostile");
  ASSERT_EQ(Mtools("mcopy", image, Quote(work / "PWNEXXXX.DXX") + " ::PWNEXXXX.DXX").status, 0);
  std::string bytes = ReadBytes(image);
  size_t slot = bytes.find("PWNEXXXXDXX");
  ASSERT_NE(slot, std::string::npos);
  WriteBytesAt(image, slot, std::string("\x1b]0;PWNED\x07 ", 11));
  const std::string drives =
      ShellQuote("--drive=A:" + image) + " " + ShellQuote("--drive=C:" + host.path());

  RunResult r = RunNorvakel(work, drives, "-C- -L+ '-GC:\\RUN.LOG' 'A:\\*.*'");
  std::string log = ReadBytes(host / "RUN.LOG");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(ControlBytes(log, "\r\n"), "") << log;
  EXPECT_EQ(ControlBytes(r.out, "\r\n"), "") << r.out;
  EXPECT_EQ(ControlBytes(r.err, "\n"), "") << r.err;

  // From a parameter file: a file specification shown in the log, then a
  // log name that cannot be created, which ends the run.
  host.WriteFile("JOB.PAR", "-GC:\\JOB.LOG C:\\\x1b]0;PWNE.D\x07 -GC:\\\x1b]0;X\x07.LOG\r\n");
  r = RunNorvakel(work, drives, "'-PC:\\JOB.PAR'");
  log = ReadBytes(host / "JOB.LOG");
  EXPECT_EQ(r.exit, 3);
  EXPECT_EQ(ControlBytes(log, "\r\n"), "") << log;
  EXPECT_EQ(ControlBytes(r.out, "\r\n"), "") << r.out;
  EXPECT_EQ(ControlBytes(r.err, "\n"), "") << r.err;
  EXPECT_NE(log.find("Processing C:\\\u2190]0;PWNE.D\u2022"), std::string::npos) << log;
  const std::string failure =
      "Runtime error 003 at CreateTextForWriting(C:\\\u2190]0;X\u2022.LOG).";
  EXPECT_EQ(r.out, failure + "\r\n");
  // The file specification that names nothing, then the failure; both
  // name the host path in the one escaped form.
  EXPECT_EQ(r.err, "norvakel: C:\\\u2190]0;PWNE.D\u2022 (" + host.path() +
                       "/\\x1B]0;PWNE.D\\x07): no valid DOS name or mask (8.3 characters, no "
                       "blank); nothing selected\nnorvakel: " +
                       failure + " Host: " + host.path() + "/\\x1B]0;X\\x07.LOG\n");
  // The screen shows ESC by the same glyph (a BEL there rings the bell).
  EXPECT_NE(r.screen.find("Processing C:\\\u2190]0;PWNE.D "), std::string::npos) << r.screen;
}

// A run that fails says so on standard error in one line, with the host
// path of the entry (by its host name), the host's reason and the entry
// that keeps C:\DATA from being removed, the log inside the tree. Standard
// output keeps its failure message as it was.
TEST(HostileRuns, AFailureGivesOneLineOnStandardErrorWithTheHostReason) {
  TempDir work, host;
  host.WriteFile("data/a.txt", "a");
  host.WriteFile("data/b.txt", "b");
  RunResult r = RunNorvakel(work, ShellQuote("--drive=C:" + host.path()),
                            "-C- -S+ '-GC:\\DATA\\RUN.LOG' 'C:\\DATA\\*.*'");
  EXPECT_EQ(r.exit, 5);
  EXPECT_EQ(r.out, "Runtime error 005 at RemoveDirectory(C:\\DATA).\r\n");
  EXPECT_EQ(r.err, "norvakel: Runtime error 005 at RemoveDirectory(C:\\DATA). Host: " +
                       host.path() + "/data: Directory not empty; kept by C:\\DATA\\RUN.LOG (" +
                       host.path() + "/data/RUN.LOG)\n");
  EXPECT_FALSE(host.Exists("data/a.txt"));

  // A failure by a rule of the program's own has no host reason; the path
  // names what exists of it by host name, the rest as typed.
  r = RunNorvakel(work, ShellQuote("--drive=C:" + host.path()), "-C- '-GC:\\DATA\\NODIR\\RUN.LOG'");
  EXPECT_EQ(r.exit, 3);
  EXPECT_EQ(
      r.err,
      "norvakel: Runtime error 003 at CreateTextForWriting(C:\\DATA\\NODIR\\RUN.LOG). Host: " +
          host.path() + "/data/NODIR/RUN.LOG\n");
}

// A read-only mount: the erase is refused with 150 and the host says why.
TEST(HostileRuns, AReadOnlyMountGivesItsReasonOnStandardError) {
  if (geteuid() != 0) GTEST_SKIP() << "a read-only bind mount needs root";
  TempDir work, host;
  host.WriteFile("RO/A.TXT", "a");
  const std::string ro = host / "RO";
  if (std::system(("mount --bind " + ShellQuote(ro) + " " + ShellQuote(ro) +
                   " && mount -o remount,ro,bind " + ShellQuote(ro) + " " + ShellQuote(ro))
                      .c_str()) != 0) {
    std::system(("umount " + ShellQuote(ro) + " 2>/dev/null").c_str());
    GTEST_SKIP() << "bind mounts are not available here";
  }
  RunResult r = RunNorvakel(work, ShellQuote("--drive=C:" + ro), "-C- 'C:\\A.TXT'");
  std::system(("umount " + ShellQuote(ro)).c_str());
  EXPECT_EQ(r.exit, 150);
  EXPECT_TRUE(r.err.starts_with("norvakel: Runtime error 150 at ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("(C:\\A.TXT). Host: " + ro + "/A.TXT: Read-only file system\n"))
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_TRUE(host.Exists("RO/A.TXT"));
}

// Under an address-space limit a directory whose names do not fit in memory
// ends the run with code 8 and its failure message, the screen file written.
// AddressSanitizer reserves terabytes of address space at start and ends the
// program itself when an allocation fails, so a build with it runs the
// program of NV_RELEASE_BINARY (a Release build) or skips.
TEST(HostileRuns, RunningOutOfMemoryEndsWithCodeEight) {
  std::string why;
  const std::string binary = BinaryForAddressLimit(why);
  if (binary.empty()) GTEST_SKIP() << why;
  if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit is not installed (util-linux)";
  TempDir work, host;
  // 400,000 names of 246 characters, read in one search.
  const std::string tail(240, 'n');
  const int kFiles = 400000;
  host.MakeDir("MANY");
  for (int i = 0; i < kFiles; ++i) {
    std::string path = host / ("MANY/" + std::to_string(i) + tail);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
  }
  const std::string mount = ShellQuote("--drive=C:" + host.path());
  // The search must need more than the limit for the limit to show anything:
  // the names alone are 94 MiB, and a search that holds them all does not fit
  // in 128 MiB of address space with the program around it.
  RunResult unlimited = RunNorvakel(work, mount, "-C- 'C:\\MANY\\*.BAK'", "", binary);
  ASSERT_EQ(unlimited.exit, 0) << unlimited.out << unlimited.err;
  struct rusage usage {};
  getrusage(RUSAGE_CHILDREN, &usage);
  // An address-space limit of a third of the search's measured peak leaves
  // the start (under 16 MiB of libraries and stack) room and the search none
  // (the peak counts memory the allocator kept after freeing it, so the
  // search needs less than the peak, but more than half of it); a peak too
  // small to tell the two apart cannot show it.
  const long peakKiB = usage.ru_maxrss;
  if (peakKiB < 64 * 1024) {
    GTEST_SKIP() << "the search needs only " << peakKiB / 1024
                 << " MiB, too little to tell the program's start from the search";
  }
  const long long limit = static_cast<long long>(peakKiB) * 1024 / 3;
  RunResult r = RunNorvakel(work, mount, "-C- 'C:\\MANY\\*.BAK'",
                            "prlimit --as=" + std::to_string(limit), binary);
  EXPECT_EQ(r.exit, 8) << "limit " << limit << " bytes: " << r.out << r.err;
  EXPECT_EQ(r.out, "Runtime error 008 at Allocate().\r\n");
  EXPECT_EQ(r.err, "norvakel: Runtime error 008 at Allocate().\n");
  EXPECT_NE(r.screen.find("Processing C:\\MANY\\*.BAK"), std::string::npos) << r.screen;
  EXPECT_EQ(CountEntries(host / "MANY"), static_cast<size_t>(kFiles));
}

}  // namespace
}  // namespace nv::test
