// A directory of the drive swapped for a link to a directory outside it at
// the very moment the program changes one of its entries: strace holds the
// changing call at its entry (delay_enter) while the test makes the swap,
// then lets the kernel resolve its arguments in the swapped tree. Every
// change goes by the entry's own name in the directory the search held, so
// it reaches the moved directory inside the drive, never the outside one.
// The log's question is held the same way, by waiting at it. Each case runs
// with openat2 as the kernel has it, as missing (ENOSYS) and as refused
// (EPERM, as seccomp filters of older container runtimes refuse it).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/data_probe.h"
#include "support/fat_image_tools.h"
#include "support/held_run.h"
#include "support/strace.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// Everything below `dir` that a change could touch: each entry's name,
// kind, mode and contents (a link's target), in name order.
std::string Picture(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string line = path.substr(dir.size()) + " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) line += " " + ReadBytes(path);
    if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(path).string();
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// A work directory with the drive C: and, beside it, a directory outside
// the drive that holds an entry of each name the drive's T holds.
struct SwapRig {
  TempDir work;
  std::string Drive() const { return work / "drive"; }
  std::string Outside() const { return work / "outside"; }
  SwapRig() {
    work.MakeDir("drive/T");
    work.MakeDir("outside");
    work.WriteFile("outside/F1.TXT", "outside, private");
    EXPECT_EQ(chmod((work / "outside/F1.TXT").c_str(), 0400), 0);
    work.MakeDir("outside/SUB");
    work.WriteFile("outside/RUN.LOG", "outside log, private");
    EXPECT_EQ(chmod((work / "outside/RUN.LOG").c_str(), 0600), 0);
  }
  // T becomes T.OLD, still inside the drive; T a link to the outside.
  void Swap() const {
    ASSERT_EQ(rename((Drive() + "/T").c_str(), (Drive() + "/T.OLD").c_str()), 0);
    ASSERT_EQ(symlink(Outside().c_str(), (Drive() + "/T").c_str()), 0);
  }
  std::string Args(const std::string& rest) const {
    return ShellQuote("--drive=C:" + Drive()) + " " + rest;
  }
};

// How openat2 looks to the program.
struct Openat2 {
  const char* what;
  const char* strace;  // strace options that make it so
};
const Openat2 kOpenat2[] = {
    {"openat2 as the kernel has it", ""},
    {"openat2 missing", "-e inject=openat2:error=ENOSYS"},
    {"openat2 refused", "-e inject=openat2:error=EPERM"},
};

// The number of the first call of `syscall` whose trace line holds
// `marker`, in a run of `args` on a drive set up by `setup`; 0 when none.
int CallNumber(const std::function<void(SwapRig&)>& setup, const std::string& args,
               const std::string& syscall, const std::string& marker, const Openat2& mode) {
  SwapRig rig;
  setup(rig);
  HeldRun run(rig.work, rig.Args(args), "", 0,
              std::string(mode.strace) + " -e trace=" + syscall + ",openat2");
  HeldRun::Result r = run.Finish();
  std::istringstream in(r.trace);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    if (line.find(" " + syscall + "(") == std::string::npos) continue;
    ++number;
    if (line.find(marker) != std::string::npos) return number;
  }
  return 0;
}

struct ChangeCase {
  const char* what;
  const char* args;
  std::function<void(SwapRig&)> setup;
  const char* syscall;  // the call that changes the entry
  long number;          // its number
  const char* marker;   // what its trace line holds
  int exit;             // the run's exit code
};

TEST(SwapRuns, AChangeMadeWhileItsDirectoryIsSwappedForALinkStaysInTheDrive) {
  if (StraceBinary().empty()) GTEST_SKIP() << "strace is not installed";
  // A size no file system keeps inline, so that the clean reaches the data.
  const auto file = [](SwapRig& rig) {
    rig.work.WriteFile("drive/T/F1.TXT", std::string(kBeyondInline, 's'));
  };
  const std::vector<ChangeCase> cases = {
      {"delete", "-C- 'C:\\T\\*.TXT'", file, "unlinkat", SYS_unlinkat, "F1.TXT", 0},
      {"clean", "-C- -L+ 'C:\\T\\*.TXT'", file, "unlinkat", SYS_unlinkat, "F1.TXT", 0},
      // T itself, removed last, is a link by then: left, with its end note.
      {"directory removal", "-C- -S+ 'C:\\T\\*.*'",
       [](SwapRig& rig) { rig.work.MakeDir("drive/T/SUB"); }, "unlinkat", SYS_unlinkat, "SUB", 6},
      // A change of mode without following a link: an O_PATH open of the
      // file by name, then a change of mode through it.
      {"read-only bit", "-C- -O+ 'C:\\T\\*.TXT'",
       [](SwapRig& rig) {
         rig.work.WriteFile("drive/T/F1.TXT", "selected");
         ASSERT_EQ(chmod((rig.work / "drive/T/F1.TXT").c_str(), 0400), 0);
       },
       "openat", SYS_openat, "F1.TXT\", O_RDONLY|O_NOFOLLOW|O_CLOEXEC|O_PATH", 0},
  };
  for (const Openat2& mode : kOpenat2) {
    for (const ChangeCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode.what);
      const int when = CallNumber(c.setup, c.args, c.syscall, c.marker, mode);
      ASSERT_GT(when, 0) << "the run never made the change";
      SwapRig rig;
      c.setup(rig);
      const std::string outside = Picture(rig.Outside());
      HeldRun run(rig.work, rig.Args(c.args), "", 0,
                  std::string(mode.strace) + " -e trace=" + c.syscall + ",openat2 -e inject=" +
                      c.syscall + ":delay_enter=2000000:when=" + std::to_string(when));
      const bool held = run.WaitInCall(c.number);
      if (!held && run.TraceRefused()) GTEST_SKIP() << "ptrace is refused here";
      if (!held) {
        HeldRun::Result r = run.Finish();
        FAIL() << "the run never reached call " << when << " of " << c.syscall << "\n"
               << r.out << r.err << r.trace;
      }
      rig.Swap();
      HeldRun::Result r = run.Finish();
      EXPECT_EQ(Picture(rig.Outside()), outside) << r.trace;
      EXPECT_EQ(r.out.find("Runtime error"), std::string::npos) << r.out;
      EXPECT_EQ(r.exit, c.exit) << r.err;
    }
  }
}

// The log's "exists.  Overwrite?" is answered Y for the file it asked
// about; meanwhile its name is made to lead elsewhere. The run ends with a
// failure and writes nothing: no file outside the drive is emptied.
TEST(SwapRuns, TheLogIsEmptiedOnlyIfItIsStillTheFileAskedAbout) {
  if (StraceBinary().empty()) GTEST_SKIP() << "strace is not installed";
  struct LogCase {
    const char* what;
    std::function<void(SwapRig&)> change;
  };
  const std::vector<LogCase> cases = {
      {"its directory swapped for a link", [](SwapRig& rig) { rig.Swap(); }},
      {"its directory moved out of the drive",
       [](SwapRig& rig) {
         ASSERT_EQ(rename((rig.Drive() + "/T").c_str(), (rig.Outside() + "/T").c_str()), 0);
         rig.work.MakeDir("drive/T");
         rig.work.WriteFile("drive/T/RUN.LOG", "a new log");
       }},
      {"a hard link to an outside file put in its place",
       [](SwapRig& rig) {
         const std::string log = rig.Drive() + "/T/RUN.LOG";
         ASSERT_EQ(unlink(log.c_str()), 0);
         ASSERT_EQ(link((rig.Outside() + "/RUN.LOG").c_str(), log.c_str()), 0);
       }},
  };
  for (const Openat2& mode : kOpenat2) {
    for (const LogCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + mode.what);
      SwapRig rig;
      rig.work.WriteFile("drive/T/RUN.LOG", "the old log");
      rig.work.WriteFile("drive/X.TXT", "x");
      HeldRun run(rig.work, rig.Args("'-GC:\\T\\RUN.LOG' -C- 'C:\\X.TXT'"), "", 0,
                  std::string(mode.strace) + " -e trace=openat2");
      const bool asked = run.WaitForQuestion();
      if (!asked && run.TraceRefused()) GTEST_SKIP() << "ptrace is refused here";
      ASSERT_TRUE(asked) << ReadBytes(rig.work / "screen.txt");
      c.change(rig);
      const std::string outside = Picture(rig.Outside());
      run.Type("Y");
      HeldRun::Result r = run.Finish();
      EXPECT_EQ(Picture(rig.Outside()), outside) << r.trace;
      EXPECT_NE(r.exit, 0);
      EXPECT_NE(r.out.find("Runtime error 005 at CreateTextForWriting(C:\\T\\RUN.LOG)"),
                std::string::npos)
          << r.out;
      EXPECT_TRUE(rig.work.Exists("drive/X.TXT")) << "the run went on";
    }
  }
}

// Without a tool: while the program deletes the files of C:\T, another
// process exchanges T with a link to the outside directory again and again
// (renameat2 with RENAME_EXCHANGE, every 50 µs). Whichever name T has when
// a change is made, the change goes through the directory the search held,
// which stays inside the drive: no file outside is ever deleted. A few
// rounds, each starting once the first file is gone.
TEST(SwapRuns, ADirectoryExchangedWithALinkOverAndOverTakesNothingOutside) {
  constexpr int kFiles = 2000;
  int deleted = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SwapRig rig;
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%04d.DAT", i);
      rig.work.WriteFile(std::string("drive/T/") + name, "selected");
      rig.work.WriteFile(std::string("outside/") + name, "outside");
    }
    const std::string outside = Picture(rig.Outside());
    ASSERT_EQ(symlink(rig.Outside().c_str(), (rig.Drive() + "/L").c_str()), 0);
    HeldRun run(rig.work, rig.Args("-C- 'C:\\T\\*.DAT'"));
    std::atomic<bool> stop{false};
    std::thread exchanger([&] {
      const std::string t = rig.Drive() + "/T", l = rig.Drive() + "/L";
      const std::string first = t + "/F0000.DAT";
      while (!stop && access(first.c_str(), F_OK) == 0) std::this_thread::yield();
      while (!stop) {
        syscall(SYS_renameat2, AT_FDCWD, t.c_str(), AT_FDCWD, l.c_str(), RENAME_EXCHANGE);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    HeldRun::Result r = run.Finish();
    stop = true;
    exchanger.join();
    EXPECT_EQ(Picture(rig.Outside()), outside) << r.out;
    EXPECT_EQ(r.out.find("Runtime error"), std::string::npos) << r.out;
    // The directory ends under one of the two names.
    for (const char* held : {"T", "L"}) {
      struct stat st {};
      if (lstat((rig.Drive() + "/" + held).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      int left = 0;
      for (const auto& e : std::filesystem::directory_iterator(rig.Drive() + "/" + held)) {
        (void)e;
        ++left;
      }
      deleted += kFiles - left;
    }
  }
  // The rounds raced: files went while the names moved.
  EXPECT_GT(deleted, 3);
}

}  // namespace
}  // namespace nv::test
