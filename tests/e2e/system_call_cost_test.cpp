// What a deletion costs in system calls, counted by strace on the real
// binary over real trees: a fixed part for the run and each directory, and
// a few calls for each file. Two trees with the same directories and
// different file counts are deleted; the difference in calls, divided by
// the difference in files, is the price of one file.

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk/flush_rule.h"
#include "platform/disk/medium_facts.h"
#include "support/data_probe.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/strace.h"

namespace nv::test {
namespace {

constexpr int kDirectories = 20;

// What each file of the runs holds: of a size no file system keeps inline,
// and less than the first 16,384-byte write, so that a clean writes each
// file once.
const std::string kFileData(kBeyondInline, 'd');

// Calls by name, from strace's summary table.
using CallCounts = std::map<std::string, long>;

// Every call but those of the memory allocator (which, in a sanitizer
// build, maps memory as the run allocates it), and with `withoutWrites` but
// the writes, syncs and cuts of a clean.
long Total(const CallCounts& counts, bool withoutWrites) {
  long total = 0;
  for (const auto& [name, calls] : counts) {
    bool memory = IsMemoryCall(name);
    bool write = name == "write" || name == "pwrite64" || name == "fdatasync" || name == "fsync" ||
                 name == "sync_file_range" || name == "ftruncate";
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
      dir.WriteFile("T/D" + std::to_string(d) + "/F" + std::to_string(f) + ".TXT", kFileData);
    }
  }
  const std::string summary = dir / "summary.txt";
  // The leak checker cannot run under ptrace.
  const RunResult r = ProgramRun(dir.path())
                          .Env("ASAN_OPTIONS=detect_leaks=0")
                          .Launcher(strace + " -f -c -o " + ShellQuote(summary))
                          .Drive('C', dir / "T")
                          .NoScreenFile()
                          .Args(switches + " " + ShellQuote(fileSpec))
                          .Keys(keys)
                          .Run();
  const std::string& err = r.err;
  if (err.find("Operation not permitted") != std::string::npos) {
    out.skipped = true;
    out.why = "ptrace is not permitted here: " + err;
    return out;
  }
  EXPECT_EQ(r.exit, 0) << err << r.out;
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
  return static_cast<double>(Total(large.counts, withoutWrites) -
                             Total(small.counts, withoutWrites)) /
         (90.0 * kDirectories);
}

bool CannotTrace(std::string& why) {
  Outcome probe = CountRun(1, "-S+ -C-", "", "C:\\*.*");
  why = probe.why;
  return probe.skipped;
}

// The calls of `name` that one more file costs (see CallsPerFile).
double PerFile(const Outcome& small, const Outcome& large, const std::string& name) {
  auto calls = [&name](const Outcome& o) {
    auto it = o.counts.find(name);
    return it == o.counts.end() ? 0L : it->second;
  };
  return static_cast<double>(calls(large) - calls(small)) / (90.0 * kDirectories);
}

// A plain delete costs two calls beyond the directory reads: its status
// call in the search, which is the check of the entry right before its
// unlink, and the unlink by its name in the directory the search held.
// Nothing is opened. The directory is proven still reached from the
// drive's root by its names (one open beneath the root, its status and its
// close) once every 64 deletes through it: 100 files in a directory cost
// one proof, 10 none.
TEST(SystemCallCost, APlainDeleteCostsItsStatusCallAndItsUnlink) {
  std::string why;
  if (CannotTrace(why)) GTEST_SKIP() << why;
  Outcome small = CountRun(10, "-S+ -C-", "", "C:\\*.*");
  Outcome large = CountRun(100, "-S+ -C-", "", "C:\\*.*");
  CallCounts others;
  double rest = 0;
  for (const Outcome* o : {&small, &large}) {
    for (const auto& [name, calls] : o->counts) {
      if (IsMemoryCall(name) || name == "getdents64" || name == "statx" || name == "unlinkat")
        continue;
      others[name] += o == &large ? calls : -calls;
    }
  }
  for (const auto& [name, calls] : others)
    rest += static_cast<double>(calls) / (90.0 * kDirectories);
  EXPECT_DOUBLE_EQ(PerFile(small, large, "unlinkat"), 1.0);
  // One stray call in one of the two runs moves a figure by 1/1,800.
  EXPECT_LE(PerFile(small, large, "statx"), 1.0 + 0.01);
  // The proofs: openat2, fstat and close once per directory of 100 files.
  const double proofs = PerFile(small, large, "openat2");
  EXPECT_LE(proofs * 90.0 * kDirectories, static_cast<double>(kDirectories));
  EXPECT_LE(rest, 3.0 * proofs + 0.01) << testing::PrintToString(others);
  RecordProperty("calls_per_deleted_file", std::to_string(PerFile(small, large, "unlinkat") +
                                                          PerFile(small, large, "statx") + rest));
}

// Cleaning adds the writes, the sync and the cut; the proof of the
// directory before the open and the open itself by the file's name in it;
// three status calls on the open file (that it is the file the search saw,
// its length when the overwrite reaches the end it knew, and again after
// the sync, which also gives the link count checked right before the cut);
// three calls that tell where the data lies: the file's attributes (on
// ext4, whether its data goes through the journal; on btrfs, whether it is
// copied on write), the extent map, which shows a file without holes too,
// and the map again after the overwrite was written out, which shows that
// the overwrite stayed where the data lay (tmpfs and FAT keep data in place
// without a map: there a search for a hole stands for the two maps, since
// the block count cannot tell a file without holes from one with space kept
// past its end). The file system is asked once per directory device. The
// cut and the deletion wait for the sync that the file shares with the
// files after it: before the cut the directory is proven again and the name
// read again in it, and the deletion reads the name once more. On btrfs a
// no-copy-on-write file (as the temporary directory's files are there) is
// also asked whether its subvolume was snapshotted after its data was
// written, which would make btrfs copy it on the overwrite: the subvolume's
// id and a search of the root tree, and where the subvolume has a snapshot
// a search of the file's extents, three calls at most.
TEST(SystemCallCost, ACleanedFileCostsItsChecksBesidesTheWrites) {
  std::string why;
  if (CannotTrace(why)) GTEST_SKIP() << why;
  const TempDir probe;
  struct statfs fs {};
  ASSERT_EQ(statfs(probe.path().c_str(), &fs), 0);
  const double snapshotCheck = fs.f_type == BTRFS_SUPER_MAGIC ? 3.0 : 0.0;
  double plain = CallsPerFile("-S+ -C-", false);
  double cleaned = CallsPerFile("-S+ -C- -L+", true);
  // One stray call in one of the two runs moves the figure by 1/1,800 (seen
  // once, on a loaded machine); a call more for each file moves it by 1.
  EXPECT_LE(cleaned, plain + 16.0 + snapshotCheck + 0.01);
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

// Each cleaned file reaches the device by its medium's rule before its cut:
// where the journal orders the cut behind written-out data, its writeback
// is started and waited for and nothing is flushed file by file (one
// syncfs at most every half second and one at the end); elsewhere each file
// is flushed on its own.
TEST(SystemCallCost, CleanedFilesReachTheDeviceByTheirMediumsRule) {
  std::string why;
  if (CannotTrace(why)) GTEST_SKIP() << why;
  TempDir probe;
  const FlushRule rule = DurabilityOf(DescribeMedium(probe.path())).rule;
  Outcome large = CountRun(100, "-S+ -C- -L+", "", "C:\\*.*");
  const long files = 100L * kDirectories;
  EXPECT_EQ(large.counts["ftruncate"], files);
  if (rule == FlushRule::kJournalOrders) {
    // Each file's writeback is started, then waited for.
    EXPECT_EQ(large.counts["sync_file_range"], 2 * files);
    EXPECT_EQ(large.counts["fdatasync"] + large.counts["fsync"], 0);
    EXPECT_GE(large.counts["syncfs"], 1);
    EXPECT_LE(large.counts["syncfs"], 1 + files / 50) << "more than one a 0.5 s";
  } else {
    EXPECT_EQ(large.counts["sync_file_range"], files);
    EXPECT_EQ(large.counts["fdatasync"], files);
    EXPECT_EQ(large.counts["syncfs"], 0);
  }
}

// Each file goes through its steps before the next is opened: its
// writeback starts as soon as it is overwritten, and it is written out (or
// flushed) and cut before the next open.
TEST(SystemCallCost, EachFileIsWrittenOutAndCutBeforeTheNextIsOpened) {
  std::string why;
  if (CannotTrace(why)) GTEST_SKIP() << why;
  TempDir dir;
  for (int i = 0; i < 5; ++i) dir.WriteFile("T/F" + std::to_string(i) + ".TXT", kFileData);
  const FlushRule rule = DurabilityOf(DescribeMedium(dir.path())).rule;
  const std::string trace = dir / "trace.txt";
  const std::string command =
      "ASAN_OPTIONS=detect_leaks=0 " + StraceBinary() + " -f -qq -o " + ShellQuote(trace) +
      " -e trace=openat,openat2,pwrite64,sync_file_range,fdatasync,ftruncate " + NV_BINARY + " " +
      ShellQuote("--drive=C:" + (dir / "T")) + " -C- -L+ 'C:\\*.*' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The opens, starts, waits, flushes and cuts of the cleaned files, in
  // order: "open F", "start F", "wait F" or "flush F", "cut F".
  std::istringstream in(dir.ReadFile("trace.txt"));
  std::map<std::string, std::string> fdFile;
  std::vector<std::string> order;
  std::string line;
  while (std::getline(in, line)) {
    const auto fdOf = [&] {
      return line.substr(line.find('(') + 1, line.find_first_of(",)") - line.find('(') - 1);
    };
    if (line.find("openat") != std::string::npos && line.find(".TXT") != std::string::npos) {
      const std::string fd = line.substr(line.rfind("= ") + 2);
      const size_t at = line.find(".TXT");
      const size_t from = line.rfind('"', at) + 1;
      fdFile[fd] = line.substr(from, at - from);
      order.push_back("open " + fdFile[fd]);
    } else if (line.find("sync_file_range(") != std::string::npos && fdFile.count(fdOf())) {
      const bool wait = line.find("WAIT_AFTER") != std::string::npos;
      order.push_back((wait ? "wait " : "start ") + fdFile[fdOf()]);
    } else if (line.find("fdatasync(") != std::string::npos && fdFile.count(fdOf())) {
      order.push_back("flush " + fdFile[fdOf()]);
    } else if (line.find("ftruncate(") != std::string::npos && fdFile.count(fdOf())) {
      order.push_back("cut " + fdFile[fdOf()]);
    }
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "F" + std::to_string(i);
    expected.insert(
        expected.end(),
        {"open " + name, "start " + name,
         (rule == FlushRule::kJournalOrders ? "wait " : "flush ") + name, "cut " + name});
  }
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace nv::test
