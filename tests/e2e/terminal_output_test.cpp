// What the real binary sends to a terminal in a big run: only what changed,
// at most about 30 frames a second, and a last frame that shows the final
// screen exactly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/data_probe.h"
#include "support/pty_run.h"
#include "support/temp_dir.h"
#include "support/terminal_replay.h"

namespace nv::test {
namespace {

// `dirs` directories of `per_dir` files of `bytes` each below `root`.
void MakeTree(const std::string& root, int dirs, int per_dir, size_t bytes = 1024) {
  const std::string data(bytes, 'x');
  for (int d = 0; d < dirs; ++d) {
    char dir[32];
    std::snprintf(dir, sizeof dir, "/D%03d", d);
    const std::string path = root + dir;
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    for (int f = 0; f < per_dir; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "/F%03d.DAT", f);
      int fd = open((path + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
      close(fd);
    }
  }
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// 30,000 files: enough for the totals to grow longer than the status row, so
// that from then on every update scrolls the whole screen.
TEST(TerminalOutput, ABigRecursiveDeleteSendsLittleAndEndsOnTheFinalScreen) {
  TempDir dir;
  const std::string tree = dir / "tree";
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  MakeTree(tree, 300, 100);
  if (testing::Test::HasFatalFailure()) return;

  // A pane taller than the model, so the final line feed scrolls nothing.
  PtyResult run = RunOnPty(
      {NV_BINARY, "--drive=C:" + tree, "--screen=" + (dir / "screen.txt"), "-S+", "-C-", "C:\\*.*"},
      80, 30);
  ASSERT_EQ(run.exit_code, 0) << run.output.substr(0, 2000);
  EXPECT_TRUE(std::filesystem::is_empty(tree));

  // The terminal ends up showing exactly the final screen.
  TerminalReplay term(80, 30);
  term.Play(run.output);
  std::istringstream screen(dir.ReadFile("screen.txt"));
  std::string line;
  for (int row = 1; std::getline(screen, line); ++row) {
    ASSERT_EQ(term.Row(row), line) << "row " << row;
  }
  // The totals are longer than a row and wrapped onto row 25.
  EXPECT_EQ(term.Row(24).rfind("Norvakel finished                Files deleted 30,300", 0), 0u)
      << term.Row(24);

  // Bytes sent grow with the frames, and the frames with the time the run
  // takes, so the counts are checked per frame and per second: 30 frames a
  // second of at most 800 bytes, which keeps a 100,000-file run that takes
  // 40 s under a megabyte.
  const uint64_t bytes = run.output.size();
  const size_t frames = Count(run.output, "\x1b[?25l");
  const double seconds = std::chrono::duration<double>(run.elapsed).count();
  RecordProperty("bytes_sent", std::to_string(bytes));
  RecordProperty("frames", std::to_string(frames));
  // Every frame but the forced last one waited its turn of 1/30 second.
  EXPECT_LE(frames, static_cast<size_t>(seconds * 30.5) + 3) << seconds << " s";
  EXPECT_LE(bytes, 800u * frames) << bytes << " bytes in " << frames << " frames";
}

// Cleaning draws no frame of its own for each file: the frames keep to the
// rate of 30 a second as they do for a plain delete, so what goes to the
// terminal grows with the time the run takes, not with the files.
TEST(TerminalOutput, ACleanOfManyFilesKeepsToTheFrameRate) {
  TempDir dir;
  const std::string tree = dir / "tree";
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  // Files of a size no file system keeps inline, so that each is cleaned.
  MakeTree(tree, 20, 100, kBeyondInline);
  if (testing::Test::HasFatalFailure()) return;

  PtyResult run =
      RunOnPty({NV_BINARY, "--drive=C:" + tree, "-S+", "-C-", "-L+", "C:\\*.*"}, 80, 30);
  ASSERT_EQ(run.exit_code, 0) << run.output.substr(0, 2000);
  EXPECT_TRUE(std::filesystem::is_empty(tree));
  const size_t frames = Count(run.output, "\x1b[?25l");
  const double seconds = std::chrono::duration<double>(run.elapsed).count();
  RecordProperty("bytes_sent", std::to_string(run.output.size()));
  RecordProperty("frames", std::to_string(frames));
  EXPECT_LE(frames, static_cast<size_t>(seconds * 30.5) + 3) << seconds << " s";
  EXPECT_LE(run.output.size(), 800u * frames)
      << run.output.size() << " bytes in " << frames << " frames";
}

}  // namespace
}  // namespace nv::test
