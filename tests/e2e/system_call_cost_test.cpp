// What a deletion costs in system calls, counted by strace on the real
// binary over real trees: a fixed part for the run and each directory, and
// a few calls for each file. Two trees with the same directories and
// different file counts are deleted; the difference in calls, divided by
// the difference in files, is the price of one file.

#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/strace.h"

namespace nv::test {
namespace {

constexpr int kDirectories = 20;

// Calls by name, from strace's summary table.
using CallCounts = std::map<std::string, long>;

// Every call but those of the memory allocator (which, in a sanitizer
// build, maps memory as the run allocates it), and with `withoutWrites` but
// the writes, syncs and cuts of a clean.
long Total(const CallCounts& counts, bool withoutWrites) {
  long total = 0;
  for (const auto& [name, calls] : counts) {
    bool memory = IsMemoryCall(name);
    bool write = name == "write" || name == "pwrite64" || name == "fdatasync" ||
                 name == "fsync" || name == "sync_file_range" || name == "ftruncate";
    if (!memory && !(withoutWrites && write)) total += calls;
  }
  return total;
}

struct Outcome {
  bool skipped = false;
  std::string why;
  CallCounts counts;
};

// Deletes a fresh tree of kDirectories directories with `perDirectory`
// files each under strace, with the given switches and keys; every file and
// directory must be gone afterwards.
Outcome CountRun(int perDirectory, const std::string& switches, const std::string& keys,
                 const std::string& fileSpec) {
  Outcome out;
  const std::string strace = StraceBinary();
  if (strace.empty()) {
    out.skipped = true;
    out.why = "strace is not installed";
    return out;
  }
  TempDir dir;
  dir.MakeDir("T");
  for (int d = 0; d < kDirectories; ++d) {
    for (int f = 0; f < perDirectory; ++f) {
      dir.WriteFile("T/D" + std::to_string(d) + "/F" + std::to_string(f) + ".TXT", "data\n");
    }
  }
  dir.WriteFile("keys", keys);
  const std::string summary = dir / "summary.txt";
  // The leak checker cannot run under ptrace.
  std::string command = "ASAN_OPTIONS=detect_leaks=0 setsid -w " + strace + " -f -c -o " +
                        ShellQuote(summary) + " " + NV_BINARY + " " +
                        ShellQuote("--drive=C:" + (dir / "T")) + " " + switches + " " +
                        ShellQuote(fileSpec) + " <" + ShellQuote(dir / "keys") + " >" +
                        ShellQuote(dir / "out.txt") + " 2>" + ShellQuote(dir / "err.txt");
  int status = std::system(command.c_str());
  std::string err = dir.ReadFile("err.txt");
  if (err.find("Operation not permitted") != std::string::npos) {
    out.skipped = true;
    out.why = "ptrace is not permitted here: " + err;
    return out;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err << dir.ReadFile("out.txt");
  // A recursive run takes every directory, a scan of D1 that one only.
  const bool wholeTree = switches.find("-S+") != std::string::npos;
  for (int d = 0; d < kDirectories; ++d) {
    EXPECT_EQ(dir.Exists("T/D" + std::to_string(d) + "/F0.TXT"), !wholeTree && d != 1) << d;
  }
  out.counts = StraceSummaryCounts(summary);
  EXPECT_GE(out.counts["unlinkat"], perDirectory) << "no summary read";
  return out;
}

// The calls that one more file costs: runs of 10 and 100 files in each
// directory, the difference over the 1,800 more files.
double CallsPerFile(const std::string& switches, bool withoutWrites, const std::string& keys = "",
                    const std::string& fileSpec = "C:\\*.*") {
  Outcome small = CountRun(10, switches, keys, fileSpec);
  Outcome large = CountRun(100, switches, keys, fileSpec);
  return static_cast<double>(Total(large.counts, withoutWrites) - Total(small.counts, withoutWrites)) /
         (90.0 * kDirectories);
}

bool CannotTrace(std::string& why) {
  Outcome probe = CountRun(1, "-S+ -C-", "", "C:\\*.*");
  why = probe.why;
  return probe.skipped;
}

// A deleted file costs its status call in the search, the open and close
// of the eraser, and the unlink; and one status call by its path from the
// drive's root right before the unlink, which tells that no directory on
// the way moved and that the name still leads to the file the search saw.
// That one cannot be the search's: a question, the open or the whole
// overwrite lie between the two.
TEST(SystemCallCost, ADeletedFileCostsAtMostFiveCalls) {
  std::string why;
  if (CannotTrace(why)) GTEST_SKIP() << why;
  double plain = CallsPerFile("-S+ -C-", false);
  EXPECT_LE(plain, 5.0);
  // Cleaning adds the writes, the sync and the cut, three more status calls
  // on the open file (that it is the file the search saw, its length when
  // the overwrite reaches the end it knew, and again after the sync, which
  // also gives the link count checked right before the cut), and three
  // calls that tell where the data lies: the file's attributes (on ext4,
  // whether its data goes through the journal; on btrfs, whether it is
  // copied on write), the extent map, which shows a file without holes
  // too, and the map again after the synced overwrite, which shows that the
  // overwrite stayed where the data lay. (tmpfs and FAT keep data in place
  // without a map: there a search for a hole stands for the two maps, since
  // the block count cannot tell a file without holes from one with space
  // kept past its end.) The file system is asked once per directory device. The cut and the deletion wait for the sync
  // that the file shares with the files after it: before the cut, two status
  // calls check that the name from the drive's root still leads to the file
  // that waited open, and the deletion looks the name up once more.
  double cleaned = CallsPerFile("-S+ -C- -L+", true);
  // One stray call in one of the two runs moves the figure by 1/1,800 (seen
  // once, on a loaded machine); a call more for each file moves it by 1.
  EXPECT_LE(cleaned, plain + 9.0 + 0.01);
  RecordProperty("calls_per_deleted_file", std::to_string(plain));
  RecordProperty("calls_per_cleaned_file_besides_writes", std::to_string(cleaned));
}

// With the question on, the counting pass reads each entry once; the
// deleting pass after it costs what a run without the question costs. (A
// recursive run takes typed-ahead keys as a stop request, so this one
// answers the question in a scan of one directory.)
TEST(SystemCallCost, TheQuestionAddsOneReadOfEachFile) {
  std::string why;
  if (CannotTrace(why)) GTEST_SKIP() << why;
  double without = CallsPerFile("-C-", false, "", "C:\\D1\\*.*") * kDirectories;
  double with = CallsPerFile("-C+", false, "Y", "C:\\D1\\*.*") * kDirectories;
  EXPECT_LE(without, 5.0);
  EXPECT_LE(with, without + 1.0);
}

// Cleaned files share their syncs: each file's data is sent to the device
// and waited for, and one sync, whose flush of the device's cache serves the
// whole group, follows; so the syncs grow with the groups, not the files.
TEST(SystemCallCost, CleanedFilesShareTheirSyncs) {
  std::string why;
  if (CannotTrace(why)) GTEST_SKIP() << why;
  {
    // Only where one file's sync flushes the device for the others.
    TempDir probe;
    struct statfs fs {};
    const auto type =
        statfs(probe.path().c_str(), &fs) == 0 ? static_cast<unsigned long>(fs.f_type) : 0;
    if (type != 0xEF53 && type != 0x58465342 && type != 0x01021994)
      GTEST_SKIP() << "the temporary directory's file system syncs each file on its own";
  }
  Outcome small = CountRun(10, "-S+ -C- -L+", "", "C:\\*.*");
  Outcome large = CountRun(100, "-S+ -C- -L+", "", "C:\\*.*");
  auto syncs = [](CallCounts& c) { return c["fdatasync"] + c["fsync"] + c["syncfs"]; };
  // Each file's writeback is started, then waited for.
  EXPECT_EQ(large.counts["sync_file_range"], 2 * 100L * kDirectories);
  const long moreFiles = 90L * kDirectories;
  const long moreSyncs = syncs(large.counts) - syncs(small.counts);
  EXPECT_GT(moreSyncs, 0);
  // A group holds up to one fewer than the 18 message rows (17 files); one
  // at least half full goes before the walk enters the next directory, so a
  // directory of 100 files takes six.
  EXPECT_LE(moreSyncs * 16, moreFiles) << moreSyncs << " more syncs for " << moreFiles;
  EXPECT_EQ(large.counts["ftruncate"], 100L * kDirectories);
}

// A small file's writeback starts as soon as it is overwritten, so the
// device works while the next files are looked up and overwritten: each
// file's one start comes before the next file is opened, and the group's
// wait for it follows later.
TEST(SystemCallCost, EachFileStartsItsWritebackBeforeTheNextIsOpened) {
  std::string why;
  if (CannotTrace(why)) GTEST_SKIP() << why;
  TempDir dir;
  {
    // The group's wait is made only where one file's sync flushes the
    // device for the others.
    struct statfs fs {};
    const auto type =
        statfs(dir.path().c_str(), &fs) == 0 ? static_cast<unsigned long>(fs.f_type) : 0;
    if (type != 0xEF53 && type != 0x58465342 && type != 0x01021994)
      GTEST_SKIP() << "the temporary directory's file system syncs each file on its own";
  }
  for (int i = 0; i < 5; ++i) dir.WriteFile("T/F" + std::to_string(i) + ".TXT", "data\n");
  const std::string trace = dir / "trace.txt";
  const std::string command =
      "ASAN_OPTIONS=detect_leaks=0 " + StraceBinary() + " -f -qq -o " + ShellQuote(trace) +
      " -e trace=openat,openat2,pwrite64,sync_file_range " + NV_BINARY + " " +
      ShellQuote("--drive=C:" + (dir / "T")) + " -C- -L+ 'C:\\*.*' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The opens, starts and waits of the cleaned files, in order: "open F",
  // "start F", "wait F".
  std::istringstream in(dir.ReadFile("trace.txt"));
  std::map<std::string, std::string> fdFile;
  std::vector<std::string> order;
  std::string line;
  while (std::getline(in, line)) {
    const auto fdOf = [&] {
      return line.substr(line.find('(') + 1, line.find(',') - line.find('(') - 1);
    };
    if (line.find("openat2(") != std::string::npos && line.find(".TXT") != std::string::npos) {
      const std::string fd = line.substr(line.rfind("= ") + 2);
      const size_t at = line.find(".TXT");
      fdFile[fd] = line.substr(line.rfind('/', at) + 1, at - line.rfind('/', at) - 1);
      order.push_back("open " + fdFile[fd]);
    } else if (line.find("sync_file_range(") != std::string::npos && fdFile.count(fdOf())) {
      const bool wait = line.find("WAIT_AFTER") != std::string::npos;
      order.push_back((wait ? "wait " : "start ") + fdFile[fdOf()]);
    }
  }
  std::vector<std::string> starts;
  for (size_t i = 0; i < order.size(); ++i) {
    if (!order[i].starts_with("open ")) continue;
    const std::string name = order[i].substr(5);
    // Right after its open, and before any other file's: its start.
    ASSERT_LT(i + 1, order.size()) << name;
    EXPECT_EQ(order[i + 1], "start " + name) << testing::PrintToString(order);
    starts.push_back(name);
  }
  EXPECT_EQ(starts.size(), 5u) << testing::PrintToString(order);
  for (const std::string& name : starts) {
    EXPECT_EQ(std::count(order.begin(), order.end(), "start " + name), 1) << name;
    EXPECT_EQ(std::count(order.begin(), order.end(), "wait " + name), 1) << name;
  }
}

}  // namespace
}  // namespace nv::test
