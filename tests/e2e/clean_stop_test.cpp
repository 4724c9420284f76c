// A clean stopped at chosen system calls, by a signal that strace sends as
// the call is made: what the screen said at the stop must be true of the
// disk, at most the file in progress may be changed, and the calls traced
// up to the stop must show that no file was cut or deleted before its
// overwrite reached the device as its medium's flush rule asks.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk/flush_rule.h"
#include "platform/disk/medium_facts.h"
#include "support/loop_mount.h"
#include "support/strace.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// More files than the 18 message rows, so that the last lines take rows
// the message area reused.
constexpr int kFiles = 40;

std::string Name(int i) { return (i < 10 ? "F0" : "F") + std::to_string(i) + ".DAT"; }

// Each file's own bytes, from just over 4,096 bytes to a few blocks. A file
// of 4,096 bytes or less may be kept inline in the file system's metadata
// (btrfs), out of reach of an overwrite in place, and is then rightly
// deleted uncleaned; these are cleaned on every file system.
std::string Original(int i) {
  return std::string(static_cast<size_t>(4096 + 5 + i * 1700), static_cast<char>('a' + i));
}

// What the traced calls show: a cut or a deletion of a file whose last
// write had not reached the device as the rule asks (a flush of its own, or
// where the journal orders the cut, a write-out that was waited for), and
// a deletion of a name that was not cut first; and how often a file was
// opened while another was still open.
struct TraceFaults {
  std::vector<std::string> cutTooSoon;
  std::vector<std::string> deletedUncut;
  int overlappingOpens = 0;
};

TraceFaults ReadTrace(const std::string& text, FlushRule rule) {
  static const std::regex call(R"(^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+))");
  static const std::regex fdArg(R"(^(\d+)(?:,|$))");
  static const std::regex nameArg(R"re("([^"]+)")re");
  std::map<int, std::string> openFiles;  // descriptor -> file name
  std::set<std::string> unsynced, cut;
  TraceFaults faults;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const std::string name = m[1], args = m[2];
    const long result = std::stol(m[3]);
    std::smatch a;
    const bool hasFd = std::regex_search(args, a, fdArg);
    const int fd = hasFd ? std::stoi(a[1]) : -1;
    std::smatch n;
    const std::string path = std::regex_search(args, n, nameArg) ? std::string(n[1]) : "";
    if ((name == "openat" || name == "openat2") && result >= 0 && path.ends_with(".DAT")) {
      if (!openFiles.empty()) ++faults.overlappingOpens;
      openFiles[static_cast<int>(result)] = path;
    } else if (name == "pwrite64" && openFiles.count(fd)) {
      unsynced.insert(openFiles[fd]);
    } else if (name == "sync_file_range" && result == 0 && openFiles.count(fd) &&
               rule == FlushRule::kJournalOrders &&
               args.find("SYNC_FILE_RANGE_WAIT_AFTER") != std::string::npos) {
      unsynced.erase(openFiles[fd]);
    } else if ((name == "fdatasync" || name == "fsync") && result == 0 && openFiles.count(fd)) {
      unsynced.erase(openFiles[fd]);
    } else if (name == "syncfs" && result == 0) {
      unsynced.clear();
    } else if (name == "ftruncate" && openFiles.count(fd)) {
      if (unsynced.count(openFiles[fd])) faults.cutTooSoon.push_back(openFiles[fd]);
      cut.insert(openFiles[fd]);
    } else if (name == "unlinkat" && path.ends_with(".DAT")) {
      if (!cut.count(path)) faults.deletedUncut.push_back(path);
      if (unsynced.count(path)) faults.cutTooSoon.push_back(path);
    } else if (name == "close") {
      openFiles.erase(fd);
    }
  }
  return faults;
}

struct StopCase {
  const char* call;  // the call at which the signal is sent
  int when;          // its count in the run
  const char* signal;
};

std::string TracedRun(const std::string& strace, const std::string& trace,
                      const std::string& inject, const std::string& drive,
                      const std::string& screen, const std::string& out) {
  return "ASAN_OPTIONS=detect_leaks=0 setsid -w " + strace + " -f -qq -o " + ShellQuote(trace) +
         " -e trace=openat,openat2,pwrite64,sync_file_range,fdatasync,fsync,syncfs,ftruncate,"
         "unlinkat,close -e inject=" +
         inject + " " + NV_BINARY + " " + ShellQuote("--drive=C:" + drive) + " " +
         ShellQuote("--screen=" + screen) + " -C- -L+ 'C:\\*.*' </dev/null >" + ShellQuote(out) +
         " 2>" + ShellQuote(out + ".err");
}

TEST(CleanStop, AStopAtAnyCallLeavesOnlyTheFileInProgressChangedAndTheScreenTrue) {
  const std::string strace = StraceBinary();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  // Stops in the first files' overwrites, as their data goes to the device,
  // at a flush, amid the cuts and deletions (early and late), and on rows
  // the message area reused. SIGTERM writes the screen file and kills; a
  // hang-up ends the run at the next screen write, as Ctrl-Break does;
  // SIGKILL leaves no screen, only the disk.
  const std::vector<StopCase> cases = {
      {"pwrite64", 4, "SIGTERM"},  {"pwrite64", 16, "SIGHUP"},   {"sync_file_range", 5, "SIGTERM"},
      {"fdatasync", 1, "SIGTERM"}, {"ftruncate", 3, "SIGTERM"},  {"unlinkat", 2, "SIGTERM"},
      {"ftruncate", 15, "SIGHUP"}, {"unlinkat", 16, "SIGTERM"},  {"unlinkat", 21, "SIGHUP"},
      {"pwrite64", 37, "SIGHUP"},  {"ftruncate", 26, "SIGKILL"}, {"fdatasync", 3, "SIGHUP"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(std::string(c.call) + ":when=" + std::to_string(c.when) + " " + c.signal);
    TempDir dir;
    dir.MakeDir("T");
    for (int i = 0; i < kFiles; ++i) dir.WriteFile("T/" + Name(i), Original(i));
    const FlushRule rule = DurabilityOf(DescribeMedium(dir / "T")).rule;
    const std::string trace = dir / "trace.txt";
    const std::string command =
        TracedRun(strace, trace,
                  std::string(c.call) + ":signal=" + c.signal + ":when=" + std::to_string(c.when),
                  dir / "T", dir / "screen.txt", dir / "out.txt");
    std::system(command.c_str());
    const std::string err = dir.ReadFile("out.txt.err");
    if (err.find("Operation not permitted") != std::string::npos)
      GTEST_SKIP() << "ptrace is not permitted here: " << err;

    const std::string traced = dir.ReadFile("trace.txt");
    const bool stopped = traced.find("--- " + std::string(c.signal)) != std::string::npos ||
                         traced.find("killed by " + std::string(c.signal)) != std::string::npos;
    // A flush the rule does not call for is never made: such a stop cannot come.
    if (!stopped && std::string(c.call) == "fdatasync" && rule == FlushRule::kJournalOrders)
      continue;
    EXPECT_TRUE(stopped) << "the stop never came\n" << traced;
    const TraceFaults faults = ReadTrace(traced, rule);
    EXPECT_TRUE(faults.cutTooSoon.empty()) << faults.cutTooSoon.front() << "\n" << traced;
    EXPECT_TRUE(faults.deletedUncut.empty()) << faults.deletedUncut.front() << "\n" << traced;
    EXPECT_EQ(faults.overlappingOpens, 0) << traced;

    // What the screen says of each file: gone ("100%" and unmarked), or
    // shown at all; a file whose line is shown has every file before it gone.
    std::set<std::string> shownGone;
    int lastShown = -1;
    const bool hasScreen = std::string(c.signal) != "SIGKILL";
    if (hasScreen) {
      std::istringstream screen(dir.ReadFile("screen.txt"));
      std::string row;
      while (std::getline(screen, row)) {
        for (int i = 0; i < kFiles; ++i) {
          if (row.find("C:\\" + Name(i) + " ") == std::string::npos) continue;
          lastShown = std::max(lastShown, i);
          if (row.starts_with(" ") && row.ends_with("100%")) shownGone.insert(Name(i));
        }
      }
      EXPECT_GE(lastShown, 0) << dir.ReadFile("screen.txt");
    }

    // On the disk: every file shown gone is gone, and so is every file
    // before the last one shown; of the files left, at most one (the file
    // in progress) is changed: partly overwritten, or cut after its
    // overwrite reached the device.
    int left = 0, changed = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = Name(i);
      if (!dir.Exists("T/" + name)) continue;
      ++left;
      EXPECT_FALSE(shownGone.count(name)) << name << " is shown gone and is not\n"
                                          << dir.ReadFile("screen.txt");
      EXPECT_GE(i, lastShown) << name << " is still there below a later line\n"
                              << dir.ReadFile("screen.txt");
      const std::string now = dir.ReadFile("T/" + name);
      const std::string original = Original(i);
      if (now == original) continue;
      ++changed;
      const size_t fill = now.find_first_not_of('\xFE');
      const bool partly = now.size() == original.size() &&
                          (fill == std::string::npos || now.substr(fill) == original.substr(fill));
      EXPECT_TRUE(partly || now.empty())
          << name << " holds " << now.size() << " bytes, neither its own nor the fill over them";
    }
    EXPECT_LE(changed, 1) << "more than the file in progress was changed";
    EXPECT_GT(left, 0) << "the stop came after the run";
  }
}

// A clean on an ext4 image with its journal (cuts ordered behind written-out
// data, no flush per file) killed at every traced call of the run: however
// far it came, no file was cut or deleted before its overwrite was written
// out, so the image, unmounted and searched, holds nothing of a file that
// is gone or empty, and at most the file in progress is changed.
TEST(CleanStop, AKillAtEveryCallOnAJournaledExt4ImageLeavesNothingOfACutFile) {
  const std::string strace = StraceBinary();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  LoopMount disk(dir, "mkfs.ext4 -q -F", 16);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();
  ASSERT_EQ(DurabilityOf(DescribeMedium(disk.mountPoint())).rule, FlushRule::kJournalOrders)
      << "a fresh ext4 image keeps its journal on the same device";
  constexpr int kImageFiles = 4;
  const std::string trace = dir / "trace.txt";
  int calls = 0;
  for (int when = 1;; ++when) {
    // Markers of this round only: the files of earlier rounds, removed
    // whole, may leave theirs in free blocks.
    const auto marker = [when](int i) {
      return "<<CUTKILL" + std::to_string(when) + "." + std::to_string(i) + ">>";
    };
    const auto contents = [&](int i) {
      return Repeated(marker(i), static_cast<size_t>(300 + i * 900));
    };
    SCOPED_TRACE("kill at call " + std::to_string(when));
    if (when > 1 && !disk.Mount()) FAIL() << "cannot mount the image again";
    std::system(("rm -rf " + ShellQuote(disk / "T")).c_str());
    ASSERT_EQ(::mkdir((disk / "T").c_str(), 0755), 0);
    for (int i = 0; i < kImageFiles; ++i) {
      std::ofstream(disk / ("T/" + Name(i)), std::ios::binary) << contents(i);
    }
    std::system(("sync -f " + ShellQuote(disk / "T")).c_str());
    // Every traced call counts: the kill is injected into the when-th.
    const std::string command =
        TracedRun(strace, trace, "all:signal=SIGKILL:when=" + std::to_string(when), disk / "T",
                  dir / "screen.txt", dir / "out.txt");
    std::system(command.c_str());
    const std::string traced = dir.ReadFile("trace.txt");
    const bool killed = traced.find("killed by SIGKILL") != std::string::npos;
    const TraceFaults faults = ReadTrace(traced, FlushRule::kJournalOrders);
    EXPECT_TRUE(faults.cutTooSoon.empty()) << faults.cutTooSoon.front() << "\n" << traced;
    EXPECT_TRUE(faults.deletedUncut.empty()) << faults.deletedUncut.front() << "\n" << traced;
    EXPECT_EQ(faults.overlappingOpens, 0);
    int changed = 0;
    std::vector<int> gone;
    for (int i = 0; i < kImageFiles; ++i) {
      const std::string path = disk / ("T/" + Name(i));
      if (::access(path.c_str(), F_OK) != 0) {
        gone.push_back(i);
        continue;
      }
      std::ifstream in(path, std::ios::binary);
      const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (now != contents(i)) ++changed;
      if (now.empty()) gone.push_back(i);
    }
    EXPECT_LE(changed, 1);
    ASSERT_TRUE(disk.Unmount());
    for (int i : gone) EXPECT_FALSE(FileHolds(disk.image(), marker(i))) << Name(i);
    if (!killed) break;
    ++calls;
    ASSERT_LT(when, 400) << "the run never ended";
  }
  EXPECT_GT(calls, 20) << "the kills fell on too few calls";
}

// A directory made append-only (chattr +a) refuses the delete of the first
// cleaned file: the run ends there with 005, that file cut to 0 under its
// name and named in the notes at the end, and the files after it untouched.
TEST(CleanStop, ARefusedDeleteEndsTheRunBeforeTheNextFileIsOverwritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "chattr +a needs root";
  TempDir dir;
  dir.WriteFile("T/PROBE", "p");
  if (std::system(("chattr +a " + ShellQuote(dir / "T") + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the temporary directory's file system has no append-only attribute";
  const bool refused = ::unlink((dir / "T/PROBE").c_str()) != 0 && errno == EPERM;
  if (!refused) {
    std::system(("chattr -a " + ShellQuote(dir / "T")).c_str());
    GTEST_SKIP() << "an append-only directory here does not refuse a delete";
  }
  std::system(
      ("chattr -a " + ShellQuote(dir / "T") + " && rm " + ShellQuote(dir / "T/PROBE")).c_str());
  for (int i = 0; i < 3; ++i) dir.WriteFile("T/" + Name(i), Original(i));
  ASSERT_EQ(std::system(("chattr +a " + ShellQuote(dir / "T")).c_str()), 0);
  const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 ") + NV_BINARY + " " +
                              ShellQuote("--drive=C:" + (dir / "T")) +
                              " -C- -L+ 'C:\\*.*' </dev/null >" + ShellQuote(dir / "out.txt") +
                              " 2>" + ShellQuote(dir / "err.txt");
  const int status = std::system(command.c_str());
  std::system(("chattr -a " + ShellQuote(dir / "T")).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_NE(dir.ReadFile("out.txt").find("Runtime error 005 at EraseFile(C:\\F00.DAT)."),
            std::string::npos)
      << dir.ReadFile("out.txt");
  EXPECT_EQ(dir.ReadFile("T/" + Name(0)), "");
  EXPECT_EQ(dir.ReadFile("T/" + Name(1)), Original(1));
  EXPECT_EQ(dir.ReadFile("T/" + Name(2)), Original(2));
  EXPECT_NE(dir.ReadFile("err.txt").find("C:\\F00.DAT"), std::string::npos)
      << dir.ReadFile("err.txt");
  EXPECT_NE(dir.ReadFile("err.txt").find("File left empty under its name!"), std::string::npos)
      << dir.ReadFile("err.txt");
}

// The size of each write of a 1 MiB file's overwrite, from a trace of the
// real binary; `delay` (microseconds, 0 for none) is added to every write
// by the tracer, as a slow medium would take it.
std::vector<long> WriteSizes(const std::string& strace, int delay) {
  TempDir dir;
  dir.WriteFile("T/BIG.DAT", std::string(1 << 20, 'b'));
  const std::string trace = dir / "trace.txt";
  const std::string inject =
      delay > 0 ? " -e inject=pwrite64:delay_exit=" + std::to_string(delay) : "";
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 " + strace + " -qq -o " +
                              ShellQuote(trace) + " -e trace=pwrite64" + inject + " " + NV_BINARY +
                              " " + ShellQuote("--drive=C:" + (dir / "T")) +
                              " -C- -L+ 'C:\\BIG.DAT' </dev/null >/dev/null 2>&1";
  std::system(command.c_str());
  static const std::regex write(R"(pwrite64\(\d+, .*, (\d+), \d+\) += (\d+))");
  std::vector<long> sizes;
  std::istringstream in(dir.ReadFile("trace.txt"));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, write) && std::stol(m[1]) > 0) sizes.push_back(std::stol(m[1]));
  }
  return sizes;
}

// A fast medium takes the overwrite in writes that grow from one block; on
// a medium that takes 20 ms a write (a quarter of a frame and more) they
// stay one block each, so the percentage moves with every block.
TEST(CleanStop, WritesStayOneBlockOnASlowMediumAndGrowOnAFastOne) {
  const std::string strace = StraceBinary();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const std::vector<long> slow = WriteSizes(strace, 20000);
  EXPECT_EQ(slow, std::vector<long>(64, 16384));
  const std::vector<long> fast = WriteSizes(strace, 0);
  ASSERT_GE(fast.size(), 2u);
  EXPECT_EQ(fast[0], 16384);
  EXPECT_LT(fast.size(), 64u) << "the writes never grew";
  long total = 0;
  for (long size : fast) total += size;
  EXPECT_EQ(total, 1 << 20);
}

// A file-size limit (ulimit -f, with SIGXFSZ ignored, as the shell passes it
// on) makes a write come up short: the run ends with "Disk error" and exit
// status 1, and the entry line keeps the share of the whole blocks written
// of a 128 KiB file: 1, 3 or 7 blocks show 13%, 38%, 88%.
TEST(CleanStop, AFileSizeLimitLeavesTheShareOfTheWholeBlocksWritten) {
  const std::vector<std::pair<int, std::string>> cases = {
      {16, " 13%"}, {48, " 38%"}, {112, " 88%"}};
  for (const auto& [kib, shown] : cases) {
    SCOPED_TRACE(kib);
    TempDir dir;
    dir.WriteFile("T/BIG.DAT", std::string(131072, 'b'));
    const std::string command =
        "bash -c " + ShellQuote("trap '' XFSZ; ulimit -f " + std::to_string(kib) +
                                "; ASAN_OPTIONS=detect_leaks=0 exec " + NV_BINARY + " " +
                                ShellQuote("--drive=C:" + (dir / "T")) + " " +
                                ShellQuote("--screen=" + (dir / "screen.txt")) +
                                " -C- -L+ 'C:\\BIG.DAT' </dev/null >/dev/null 2>&1");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string line, screen = dir.ReadFile("screen.txt");
    std::istringstream rows(screen);
    for (std::string row; std::getline(rows, row);) {
      if (row.starts_with(">C:\\BIG.DAT")) line = row;
    }
    EXPECT_TRUE(line.ends_with(shown)) << screen;
    EXPECT_NE(screen.find("Disk error"), std::string::npos) << screen;
    const std::string now = dir.ReadFile("T/BIG.DAT");
    EXPECT_EQ(now, std::string(static_cast<size_t>(kib) * 1024, '\xFE') +
                       std::string(131072 - static_cast<size_t>(kib) * 1024, 'b'));
  }
}

// A hang-up while a slow medium (20 ms a write) takes a 1 MiB file, sent as
// the when-th write's writeback starts: what was overwritten is within one
// write (one block there) of the percentage the screen showed when the run
// ended, so a user who stops at a percentage finds about that much of the
// file overwritten.
TEST(CleanStop, AStopAtAShownPercentageFindsAboutThatMuchOverwritten) {
  const std::string strace = StraceBinary();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  for (int when : {3, 10, 40}) {
    SCOPED_TRACE(when);
    TempDir dir;
    const int64_t size = 1 << 20;
    dir.WriteFile("T/BIG.DAT", std::string(static_cast<size_t>(size), 'b'));
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 setsid -w " + strace + " -qq -o /dev/null -e trace=pwrite64" +
        ",sync_file_range -e inject=pwrite64:delay_exit=20000"
        " -e inject=sync_file_range:signal=SIGHUP:when=" +
        std::to_string(when) + " " + NV_BINARY + " " + ShellQuote("--drive=C:" + (dir / "T")) +
        " " + ShellQuote("--screen=" + (dir / "screen.txt")) +
        " -C- -L+ 'C:\\BIG.DAT' </dev/null >/dev/null 2>&1";
    std::system(command.c_str());
    const std::string screen = dir.ReadFile("screen.txt");
    std::string line;
    std::istringstream rows(screen);
    for (std::string row; std::getline(rows, row);) {
      if (row.starts_with(">C:\\BIG.DAT")) line = row;
    }
    // The field, and after it the "^C" a stop echoes.
    ASSERT_TRUE(line.size() >= 78 && line[77] == '%') << screen;
    const int64_t shown = std::stoll(line.substr(74, 3));
    const std::string now = dir.ReadFile("T/BIG.DAT");
    ASSERT_EQ(static_cast<int64_t>(now.size()), size);
    const auto written = static_cast<int64_t>(now.find_first_not_of('\xFE'));
    EXPECT_GE(written * 100, shown * size - size / 2) << "less written than shown";
    EXPECT_LE(written * 100, shown * size + 100 * 16384 + size / 2)
        << written << " bytes written, " << shown << "% shown";
  }
}

}  // namespace
}  // namespace nv::test
