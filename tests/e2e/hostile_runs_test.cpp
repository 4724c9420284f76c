// Runs of the real binary on what an adversary or an unlucky user hands it:
// a directory with more similar long names than one alias form holds.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

struct RunResult {
  int exit = -1;
  std::string screen;  // the final 80x25 screen
  std::string out;     // standard output
  std::string err;     // standard error
};

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs norvakel in a session of its own (no /dev/tty, keys from /dev/null)
// with `drives` and `args`; `prefix` goes before the binary (a resource
// limit, say). Output files go into `work`.
RunResult RunNorvakel(const TempDir& work, const std::string& drives, const std::string& args,
                      const std::string& prefix = "") {
  std::string command = "setsid -w " + prefix + " " + std::string(NV_BINARY) + " " + drives +
                        " " + ShellQuote("--screen=" + (work / "screen.txt")) + " " + args +
                        " </dev/null >" + ShellQuote(work / "out.txt") + " 2>" +
                        ShellQuote(work / "err.txt");
  std::remove((work / "screen.txt").c_str());
  int status = std::system(command.c_str());
  RunResult r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.screen = Slurp(work / "screen.txt");
  r.out = Slurp(work / "out.txt");
  r.err = Slurp(work / "err.txt");
  return r;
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

}  // namespace
}  // namespace nv::test
