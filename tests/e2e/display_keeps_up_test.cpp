// The real binary on a terminal while it waits for a slow medium: a shim
// (loaded with LD_PRELOAD) makes every write to one file take seconds, and
// the tests look at the tmux pane while such a write is under way. What the
// program put on the screen before the write must be there, whatever the
// write holds up.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run/version.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

const std::string kTitle = "Norvakel, version " NV_VERSION " - Delete with clean option";

// Each write to BIG.DAT takes this long: what the screen shows while it runs
// is looked at again and again until the write ends.
constexpr int kSlowWriteMs = 3000;

// The writes the shim has seen begin, as their offsets, oldest first.
std::vector<long long> WritesBegun(const std::string& log) {
  std::vector<long long> offsets;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    long long offset = 0;
    if (fields >> offset) offsets.push_back(offset);
  }
  return offsets;
}

// Waits until the shim has seen at least `count` writes begin.
bool WaitForWrites(const std::string& log, size_t count) {
  for (int i = 0; i < 1500; ++i) {
    if (WritesBegun(log).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// True once `shown` holds while write number `count` (the last begun) is
// still under way; false once a later write has begun without it.
template <typename Shown>
bool ShownDuringWrite(const std::string& log, size_t count, Shown shown) {
  for (int i = 0; i < 1500; ++i) {
    if (shown()) return WritesBegun(log).size() == count;
    if (WritesBegun(log).size() > count) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Three small files in C:\T, then a big one in C:\U whose every write takes
// seconds. While BIG.DAT's first write runs, the screen shows the banner and
// BIG.DAT's entry line, and none of the files already gone is still marked
// in progress; while a later write runs, the entry line shows the percentage
// of what the writes before it overwrote.
TEST(DisplayKeepsUp, WhatIsWrittenBeforeASlowWriteIsShownWhileItRuns) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDir drive, out;
  const char* small[] = {"F1.DAT", "F2.DAT", "F3.DAT"};
  for (const char* name : small) drive.WriteFile(std::string("T/") + name, std::string(1000, 's'));
  const long long kBig = 3 * 1024 * 1024;
  drive.WriteFile("U/BIG.DAT", std::string(static_cast<size_t>(kBig), 'b'));
  const std::string log = out / "writes";

  TmuxSession tmux(80, 25);
  tmux.Run("env LD_PRELOAD=" + ShellQuote(NV_SLOW_WRITE_SHIM) +
           " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" NV_SLOW_NAME=/U/BIG.DAT"
           " NV_SLOW_MS=" +
           std::to_string(kSlowWriteMs) + " NV_SLOW_LOG=" + ShellQuote(log) + " " + NV_BINARY +
           " " + ShellQuote("--drive=C:" + drive.path()) +
           " -C- -L+ 'C:\\T\\*.DAT' 'C:\\U\\BIG.DAT'");

  ASSERT_TRUE(WaitForWrites(log, 1)) << "BIG.DAT's first write never began";
  auto shows = [&tmux](const std::string& text) {
    return [&tmux, text] { return tmux.WaitForText(text, {}); };
  };
  EXPECT_TRUE(ShownDuringWrite(log, 1, shows(kTitle)));
  EXPECT_TRUE(ShownDuringWrite(log, 1, shows("C:\\U\\BIG.DAT"))) << tmux.Row(8);
  for (const char* name : small) EXPECT_FALSE(drive.Exists(std::string("T/") + name)) << name;
  // A gone file's line has lost its ">" mark.
  auto marked = [&tmux] {
    std::string lines;
    for (const std::string& row : tmux.Capture()) {
      if (row.rfind(">C:\\T\\", 0) == 0) lines += row + "\n";
    }
    return lines;
  };
  std::string stillMarked;
  EXPECT_TRUE(ShownDuringWrite(log, 1, [&] { return (stillMarked = marked()).empty(); }))
      << "files gone, still shown in progress:\n"
      << stillMarked;

  // The first write that begins past a whole percentage of at least 1,
  // the same cut off or rounded (the second with 1 MiB writes, a later one
  // with smaller ones).
  std::optional<long long> percent;
  size_t writes = 1;
  while (!percent && writes < 8) {
    ASSERT_TRUE(WaitForWrites(log, ++writes));
    const double share =
        static_cast<double>(WritesBegun(log)[writes - 1]) * 100.0 / static_cast<double>(kBig);
    const auto whole = static_cast<long long>(share);
    if (whole >= 1 && whole == std::llround(share)) percent = whole;
  }
  ASSERT_TRUE(percent) << "no write began past 1% of the file";
  const std::string shown = std::to_string(*percent) + "%";
  EXPECT_TRUE(ShownDuringWrite(log, writes, shows(shown)))
      << "expected " << shown << ": " << tmux.Row(8);

  tmux.SendKeys({"C-c"});
  EXPECT_EQ(tmux.WaitForExit(std::chrono::milliseconds(3 * kSlowWriteMs)), 255);
}

}  // namespace
}  // namespace nv::test
