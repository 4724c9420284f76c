// A run on a FAT image that is killed after any one of its writes to the
// image leaves an image that fsck.fat accepts. The real binary runs under
// strace, which kills it (SIGKILL) as it enters its Nth pwrite64, for every
// N of the run: the image then holds exactly the first N - 1 writes.
//
// Two findings are what any stop between two writes to different places
// must leave, and are accepted: the clusters of an entry already gone from
// its directory not yet freed (fsck "reclaims" them; nothing names them),
// and the second FAT copy one write behind the first (fsck takes the
// first). Everything else fsck could find fails the test: long-name slots
// without their short entry, a free count that matches neither the FAT nor
// "unknown", a chain that leads to a free cluster, a size that does not
// fit its chain (but for a file that grows, a chain one cluster ahead).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// What fsck.fat -n reports beyond its banner and summary and the two
// findings that a stop between two writes must leave. A file that grows
// (`growing`, as fsck names it, or empty) may also be found a cluster
// ahead of its size: the cluster is linked, the slot not yet written; fsck
// cuts the chain to the size, and the file keeps every byte it had.
std::string UnexpectedFindings(const std::string& report, const std::string& growing) {
  std::istringstream in(report);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string rest;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!growing.empty() && line == growing && i + 2 < lines.size() &&
        lines[i + 1].find(" bytes, cluster chain length is > ") != std::string::npos &&
        lines[i + 2].starts_with("  Truncating file to ")) {
      i += 2;
      continue;
    }
    const bool benign = line.empty() || line.starts_with("fsck.fat ") ||
                        line.find(" files, ") != std::string::npos ||
                        line == "Leaving filesystem unchanged." || line.starts_with("Reclaimed ") ||
                        line.starts_with("Free cluster summary uninitialized") ||
                        line == "FATs differ but appear to be intact." ||
                        (line == "  Using first FAT." && i > 0 &&
                         lines[i - 1] == "FATs differ but appear to be intact.");
    if (!benign) rest += line + "\n";
  }
  return rest;
}

struct KillCase {
  int fatType;
  const char* name;
  const char* switches;
  const char* left = "";     // what mdir -b shows after the whole run
  const char* growing = "";  // a file that grows during the run, as fsck names it
  size_t filler = 0;         // bytes of a last file, to move where new clusters are taken
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class FatKillAfterWrite : public ::testing::TestWithParam<KillCase> {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"strace", "mkfs.fat", "fsck.fat", "mcopy", "mmd"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    base = dir / "base.img";
    // The smallest image of each type: 1 sector a cluster.
    const int kib = GetParam().fatType == 12 ? 360 : GetParam().fatType == 16 ? 2200 : 33792;
    auto made = RunCommand("mkfs.fat -C -i 12345678 -s 1 -F " + std::to_string(GetParam().fatType) +
                           " " + Quote(base) + " " + std::to_string(kib));
    ASSERT_EQ(made.status, 0) << made.out;
    // Long names of one and of three slots, a file of several clusters, a
    // directory tree to remove.
    dir.WriteFile("long.txt", std::string(3000, 'L'));
    dir.WriteFile("plain.dat", std::string(1500, 'P'));
    dir.WriteFile("inner.bin", std::string(700, 'I'));
    for (const std::string& step :
         {"mcopy -i " + Quote(base) + " " + Quote(dir / "long.txt") +
              " '::A rather long file name.txt'",
          "mcopy -i " + Quote(base) + " " + Quote(dir / "plain.dat") + " ::PLAIN.DAT",
          "mmd -i " + Quote(base) + " ::SUB ::SUB/DEEP",
          "mcopy -i " + Quote(base) + " " + Quote(dir / "inner.bin") + " '::SUB/Inner.bin'",
          "mcopy -i " + Quote(base) + " " + Quote(dir / "plain.dat") + " ::SUB/DEEP/X.TXT"}) {
      auto r = RunCommand(step);
      ASSERT_EQ(r.status, 0) << step << "\n" << r.out;
    }
    if (GetParam().filler > 0) {
      dir.WriteFile("filler.bin", std::string(GetParam().filler, 'F'));
      auto r =
          RunCommand("mcopy -i " + Quote(base) + " " + Quote(dir / "filler.bin") + " ::FILLER.BIN");
      ASSERT_EQ(r.status, 0) << r.out;
    }
    auto fsck = CheckImage(base);
    ASSERT_EQ(fsck.status, 0) << fsck.out;
    RunCommand("mkdir -p " + Quote(dir / "c"));
    dir.WriteFile("keys", "");
  }

  // Runs the binary on a fresh copy of the image in `work` under strace,
  // which kills it entering pwrite64 number `killAt` (0: never) and lists
  // its pwrite64 calls in `work`/trace. The copy has blocks of its own:
  // a copy sharing them with the base image (a reflink, cp's default on
  // xfs and btrfs) puts a clean out of reach.
  RunResult RunOnCopy(const std::string& work, int killAt) {
    RunCommand("mkdir -p " + Quote(work) + " && cp --sparse=always --reflink=never " + Quote(base) +
               " " + Quote(work + "/disk.img"));
    std::string launcher = "strace -y -o " + Quote(work + "/trace") + " -e trace=pwrite64";
    if (killAt > 0) launcher += " -e inject=pwrite64:signal=SIGKILL:when=" + std::to_string(killAt);
    return ProgramRun(work)
        .Env("ASAN_OPTIONS=detect_leaks=0")
        .Launcher(launcher)
        .Drive('A', work + "/disk.img")
        .Drive('C', dir / "c")
        .Args(std::string(GetParam().switches) + " " + ShellQuote("A:\\*.*"))
        .Input(dir / "keys")
        .Run();
  }

  TempDir dir;
  std::string base;
};

TEST_P(FatKillAfterWrite, EveryPrefixOfTheRunsWritesIsAWholeImage) {
  // The whole run: its writes all go to the image, and it leaves an image
  // without a finding at all.
  const std::string whole = dir / "whole";
  RunResult r = RunOnCopy(whole, 0);
  ASSERT_EQ(r.exit, 0) << r.screen << r.err;
  std::string trace = ReadBytes(whole + "/trace");
  int writes = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("pwrite64(") == std::string::npos) continue;
    ++writes;
    EXPECT_NE(line.find("disk.img>"), std::string::npos) << "a write elsewhere: " << line;
  }
  // At least: per file its name and its FAT (two copies); the clean writes
  // data and cuts too.
  ASSERT_GE(writes, 12) << trace;
  RecordProperty("writes", writes);
  auto fsck = CheckImage(whole + "/disk.img");
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  EXPECT_EQ(Mtools("mdir", whole + "/disk.img", "-b ::").out, GetParam().left);

  // Killed entering write N, for every N: a few at a time.
  std::vector<std::string> findings(writes + 1);
  std::atomic<int> next{1};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int n; (n = next++) <= writes;) {
        const std::string work = dir / ("kill" + std::to_string(n));
        RunOnCopy(work, n);
        auto report = CheckImage(work + "/disk.img");
        std::string rest = UnexpectedFindings(report.out, GetParam().growing);
        if (!rest.empty()) findings[n] = rest;
        RunCommand("rm -rf " + Quote(work));
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (int n = 1; n <= writes; ++n)
    EXPECT_EQ(findings[n], "") << "killed after " << n - 1 << " of " << writes << " writes";
}

INSTANTIATE_TEST_SUITE_P(
    DeleteAndClean, FatKillAfterWrite,
    ::testing::Values(
        KillCase{12, "Fat12Delete", "-S+ -C-"}, KillCase{16, "Fat16Delete", "-S+ -C-"},
        KillCase{32, "Fat32Delete", "-S+ -C-"}, KillCase{12, "Fat12Clean", "-S+ -L+ -C-"},
        KillCase{16, "Fat16Clean", "-S+ -L+ -C-"}, KillCase{32, "Fat32Clean", "-S+ -L+ -C-"},
        // A log on the image grows a file cluster by cluster
        // while the run deletes around it.
        KillCase{12, "Fat12CleanWithLog", "-S+ -L+ -C- '-GA:\\RUN.LOG'", "::/RUN.LOG\n",
                 "/RUN.LOG"},
        KillCase{32, "Fat32CleanWithLog", "-S+ -L+ -C- '-GA:\\RUN.LOG'", "::/RUN.LOG\n",
                 "/RUN.LOG"},
        // The files before the filler take clusters 2 to 17,
        // the filler 18 to 254: the log starts in cluster 255,
        // the last of the first FAT16 sector, and grows into
        // the second sector, so the cluster it takes and the
        // link to it stand in different sectors.
        KillCase{16, "Fat16CleanWithLogAcrossFatSectors", "-S+ -L+ -C- '-GA:\\RUN.LOG'",
                 "::/RUN.LOG\n", "/RUN.LOG", 237 * 512}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nv::test
