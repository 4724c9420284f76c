// What a directory costs in system calls, whatever its depth: the real
// binary removes trees of chains of directories under strace, two sizes of
// each shape, and the difference in calls over the difference in
// directories is the price of one directory. A check of the held
// directories that went level by level, or a lookup that opened every
// directory on the way again, would make a deep directory cost more.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "support/program_run.h"
#include "support/strace.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

struct Count {
  bool skipped = false;
  std::string why;
  long calls = 0;
};

// Removes, under strace, a tree of `chains` chains of `depth` directories
// each (K0\L1\...\L19, K1\...) and no file; every directory must be gone. The calls are counted
// without those of the memory allocator (a sanitizer build maps memory as it allocates).
Count CallsToRemove(int chains, int depth) {
  Count out;
  const std::string strace = StraceBinary();
  if (strace.empty()) {
    out.skipped = true;
    out.why = "strace is not installed";
    return out;
  }
  TempDir dir;
  for (int c = 0; c < chains; ++c) {
    std::string chain = "T/K" + std::to_string(c);
    for (int level = 1; level < depth; ++level) chain += "/L" + std::to_string(level);
    dir.MakeDir(chain);
  }
  const std::string summary = dir / "summary.txt";
  const RunResult r = ProgramRun(dir.path())
                          .Env("ASAN_OPTIONS=detect_leaks=0")
                          .Launcher(strace + " -f -c -o " + ShellQuote(summary))
                          .Drive('C', dir / "T")
                          .NoScreenFile()
                          .Args("-S+ -C- 'C:\\*.*'")
                          .Run();
  const std::string& err = r.err;
  if (err.find("Operation not permitted") != std::string::npos) {
    out.skipped = true;
    out.why = "ptrace is not permitted here: " + err;
    return out;
  }
  EXPECT_EQ(r.exit, 0) << err << r.out;
  for (int c = 0; c < chains; ++c) EXPECT_FALSE(dir.Exists("T/K" + std::to_string(c))) << c;
  for (const auto& [name, calls] : StraceSummaryCounts(summary)) {
    if (!IsMemoryCall(name)) out.calls += calls;
  }
  EXPECT_GT(out.calls, 0) << "no summary read";
  return out;
}

// The calls that one more level of directories costs in chains `depth`
// deep: 10 chains `depth` - 2 deep against 10 chains `depth` deep, over the
// 20 more directories.
double CallsPerLevel(int depth, std::string& skippedWhy) {
  const Count shorter = CallsToRemove(10, depth - 2);
  const Count longer = CallsToRemove(10, depth);
  if (shorter.skipped || longer.skipped) skippedWhy = shorter.skipped ? shorter.why : longer.why;
  return static_cast<double>(longer.calls - shorter.calls) / 20.0;
}

// Each directory is searched twice (its matches, then its subdirectories),
// noted and removed. Before a search reuses held directories they are
// checked to be still where their names lead, in at most three calls
// whatever their depth (the one or two levels nearest the root are checked
// one by one, which costs no more), and the removal, deepest first, opens
// each parent once: so a directory at depth 19 or 20 costs what one at
// depth 5 or 6 costs, where a check level by level would cost two calls
// more for each level above it.
TEST(DirectoryCallCost, ADirectoryTwentyLevelsDownCostsWhatOneFiveDownCosts) {
  std::string why;
  const double shallow = CallsPerLevel(6, why);
  if (!why.empty()) GTEST_SKIP() << why;
  const double deep = CallsPerLevel(20, why);
  if (!why.empty()) GTEST_SKIP() << why;
  std::cout << "calls per directory: at depth 5 and 6 " << shallow << ", at 19 and 20 " << deep
            << "\n";
  // One stray call in one of the runs moves a figure by 1/20.
  EXPECT_LE(deep, shallow + 0.2);
  RecordProperty("calls_per_directory_depth_6", std::to_string(shallow));
  RecordProperty("calls_per_directory_depth_20", std::to_string(deep));
}

}  // namespace
}  // namespace nv::test
