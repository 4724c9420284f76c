// A clean stopped at chosen system calls, by a signal that strace sends as
// the call is made: what the screen said at the stop must be true of the
// disk, and the calls traced up to the stop must show that no file was cut
// before its overwrite was brought to the medium.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/strace.h"

namespace nv::test {
namespace {

// The files that share one sync (one fewer than the 18 message rows), and
// enough files for three groups, the last on rows the message area reused.
constexpr int kGroup = 17;
constexpr int kFiles = 2 * kGroup + 6;

std::string Name(int i) { return (i < 10 ? "F0" : "F") + std::to_string(i) + ".DAT"; }

// Each file's own bytes, of a size from a few bytes to a few blocks.
std::string Original(int i) {
  return std::string(static_cast<size_t>(5 + i * 1700), static_cast<char>('a' + i));
}

// What the traced calls show: a cut whose file had no sync after its last
// write, and a deletion of a name that was not cut first.
struct TraceFaults {
  std::vector<std::string> cutBeforeSync;
  std::vector<std::string> deletedUncut;
};

TraceFaults ReadTrace(const std::string& text) {
  static const std::regex call(R"(^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+))");
  static const std::regex fdArg(R"(^(\d+),)");
  static const std::regex nameArg(R"re("([^"]+)")re");
  std::map<int, std::string> openFiles;  // descriptor -> file name
  // Written since the file's last sync; of those, sent to the device and
  // waited for, so that a flush of the device by any sync brings them.
  std::set<std::string> unsynced, writtenOut, cut;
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
      openFiles[static_cast<int>(result)] = path;
    } else if (name == "pwrite64" && openFiles.count(fd)) {
      unsynced.insert(openFiles[fd]);
      writtenOut.erase(openFiles[fd]);
    } else if (name == "sync_file_range" && result == 0 && openFiles.count(fd) &&
               args.find("SYNC_FILE_RANGE_WAIT_AFTER") != std::string::npos) {
      writtenOut.insert(openFiles[fd]);
    } else if ((name == "fdatasync" || name == "fsync") && result == 0) {
      if (openFiles.count(fd)) unsynced.erase(openFiles[fd]);
      for (const std::string& f : writtenOut) unsynced.erase(f);
      writtenOut.clear();
    } else if (name == "syncfs" && result == 0) {
      unsynced.clear();
    } else if (name == "ftruncate" && openFiles.count(fd)) {
      if (unsynced.count(openFiles[fd])) faults.cutBeforeSync.push_back(openFiles[fd]);
      cut.insert(openFiles[fd]);
    } else if (name == "unlinkat" && path.ends_with(".DAT") && !cut.count(path)) {
      faults.deletedUncut.push_back(path);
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

TEST(CleanStop, AStopAtAnyCallLeavesTheScreenTrueAndNoFileCutBeforeItsSync) {
  const std::string strace = StraceBinary();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  // The run takes three groups; the stops fall inside the first group's
  // overwrites (early, and with all but one of its files waiting on the
  // screen), as its data goes to the device, at its sync, amid its cuts and
  // deletions (early and late), and in the later groups. SIGTERM writes the
  // screen file and kills; a hang-up ends the run at the next screen write,
  // as Ctrl-Break does; SIGKILL leaves no screen, only the disk.
  const std::vector<StopCase> cases = {
      {"pwrite64", 4, "SIGTERM"},
      {"pwrite64", kGroup - 1, "SIGHUP"},
      {"sync_file_range", 5, "SIGTERM"},
      {"fdatasync", 1, "SIGTERM"},
      {"ftruncate", 3, "SIGTERM"},
      {"unlinkat", 2, "SIGTERM"},
      {"ftruncate", kGroup - 2, "SIGHUP"},
      {"unlinkat", kGroup - 1, "SIGTERM"},
      {"unlinkat", kGroup + 4, "SIGHUP"},
      {"pwrite64", 2 * kGroup + 3, "SIGHUP"},
      {"ftruncate", kGroup + 9, "SIGKILL"},
      {"fdatasync", 3, "SIGHUP"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(std::string(c.call) + ":when=" + std::to_string(c.when) + " " + c.signal);
    TempDir dir;
    dir.MakeDir("T");
    for (int i = 0; i < kFiles; ++i) dir.WriteFile("T/" + Name(i), Original(i));
    const std::string trace = dir / "trace.txt";
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 setsid -w " + strace + " -f -qq -o " + ShellQuote(trace) +
        " -e trace=openat,openat2,pwrite64,sync_file_range,fdatasync,fsync,syncfs,ftruncate,"
        "unlinkat,close -e inject=" +
        c.call + ":signal=" + c.signal + ":when=" + std::to_string(c.when) + " " + NV_BINARY +
        " " + ShellQuote("--drive=C:" + (dir / "T")) + " " +
        ShellQuote("--screen=" + (dir / "screen.txt")) + " -C- -L+ 'C:\\*.*' </dev/null >" +
        ShellQuote(dir / "out.txt") + " 2>" + ShellQuote(dir / "err.txt");
    std::system(command.c_str());
    const std::string err = dir.ReadFile("err.txt");
    if (err.find("Operation not permitted") != std::string::npos)
      GTEST_SKIP() << "ptrace is not permitted here: " << err;

    const std::string traced = dir.ReadFile("trace.txt");
    const bool stopped = traced.find("--- " + std::string(c.signal)) != std::string::npos ||
                         traced.find("killed by " + std::string(c.signal)) != std::string::npos;
    EXPECT_TRUE(stopped) << "the stop never came\n" << traced;
    const TraceFaults faults = ReadTrace(traced);
    EXPECT_TRUE(faults.cutBeforeSync.empty()) << faults.cutBeforeSync.front() << "\n" << traced;
    EXPECT_TRUE(faults.deletedUncut.empty()) << faults.deletedUncut.front() << "\n" << traced;

    // What the screen says of each file: gone ("100%" and unmarked), or not.
    std::set<std::string> shownGone;
    int lines = 0;
    const bool hasScreen = std::string(c.signal) != "SIGKILL";
    if (hasScreen) {
      std::istringstream screen(dir.ReadFile("screen.txt"));
      std::string row;
      while (std::getline(screen, row)) {
        for (int i = 0; i < kFiles; ++i) {
          if (row.find("C:\\" + Name(i) + " ") == std::string::npos) continue;
          ++lines;
          if (row.starts_with(" ") && row.ends_with("100%")) shownGone.insert(Name(i));
        }
      }
      EXPECT_GT(lines, 0) << dir.ReadFile("screen.txt");
    }

    // On the disk: every file shown gone is gone; every file left is whole
    // or overwritten in full, or (cut after its sync, as the trace showed)
    // empty.
    int left = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = Name(i);
      if (!dir.Exists("T/" + name)) continue;
      ++left;
      EXPECT_FALSE(shownGone.count(name)) << name << " is shown gone and is not\n"
                                          << dir.ReadFile("screen.txt");
      const std::string now = dir.ReadFile("T/" + name);
      const std::string original = Original(i);
      const bool whole = now == original;
      const bool overwritten = now == std::string(original.size(), '\xFE');
      EXPECT_TRUE(whole || overwritten || now.empty()) << name << " holds " << now.size()
                                                       << " bytes, neither its own nor the fill";
    }
    EXPECT_GT(left, 0) << "the stop came after the run";
  }
}

}  // namespace
}  // namespace nv::test
