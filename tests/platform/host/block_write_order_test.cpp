// The system calls of a clean, seen through strace: the data goes out, is
// synced, and only then is the file cut.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/strace.h"

namespace nv::test {
namespace {

TEST(BlockWriteOrder, WritesThenFdatasyncThenFtruncate) {
  const std::string strace = StraceBinary();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  const size_t size = 40000;  // two full blocks and a part
  dir.WriteFile("VICTIM.BIN", std::string(size, 'a'));
  const std::string trace = dir / "trace.txt";
  // The leak checker cannot run under ptrace; the probe is checked for leaks
  // by the other tests' use of the same code.
  const std::string command =
      "ASAN_OPTIONS=detect_leaks=0 " + strace + " -f -qq -o " + trace +
      " -e trace=openat,openat2,close,write,pwrite64,fdatasync,ftruncate " NV_BLOCK_WRITE_PROBE
      " " +
      dir.path() + " 'C:\\VICTIM.BIN' 2>" + dir.path() + "/err.txt";
  int status = std::system(command.c_str());
  std::string err = dir.ReadFile("err.txt");
  if (err.find("Operation not permitted") != std::string::npos) {
    GTEST_SKIP() << "ptrace is not permitted here: " << err;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  EXPECT_FALSE(dir.Exists("VICTIM.BIN"));

  // The calls on the cleaned file's descriptor, from its open to its close,
  // in order, with the bytes each write took. (Other descriptors carry the
  // sanitizer runtime's own writes.)
  std::ifstream in(trace);
  std::string line;
  std::vector<std::string> calls;
  std::string fd;
  size_t written = 0;
  while (std::getline(in, line)) {
    size_t eq = line.rfind("= ");
    std::string result = eq == std::string::npos ? "" : line.substr(eq + 2);
    if (fd.empty()) {
      if (line.find("openat") != std::string::npos &&
          line.find("\"VICTIM.BIN\"") != std::string::npos &&
          line.find("O_RDWR") != std::string::npos) {
        fd = result.substr(0, result.find(' '));
      }
      continue;
    }
    if (line.find("close(" + fd + ")") != std::string::npos) break;
    for (const char* name : {"pwrite64", "write", "fdatasync", "ftruncate"}) {
      size_t at = line.find(std::string(name) + "(" + fd);
      if (at == std::string::npos ||
          (at > 0 && std::isalnum(static_cast<unsigned char>(line[at - 1]))))
        continue;
      calls.push_back(name);
      if (calls.back() == "pwrite64" || calls.back() == "write") written += std::stoul(result);
      break;
    }
  }
  ASSERT_FALSE(fd.empty()) << "the file was never opened for writing";
  std::ostringstream seen;
  for (const std::string& c : calls) seen << c << ' ';
  EXPECT_EQ(written, size) << seen.str();
  ASSERT_EQ(std::count(calls.begin(), calls.end(), "fdatasync"), 1) << seen.str();
  ASSERT_EQ(std::count(calls.begin(), calls.end(), "ftruncate"), 1) << seen.str();
  auto sync = std::find(calls.begin(), calls.end(), "fdatasync");
  auto cut = std::find(calls.begin(), calls.end(), "ftruncate");
  EXPECT_LT(sync, cut) << seen.str();
  for (auto it = sync; it != calls.end(); ++it) {
    EXPECT_TRUE(*it != "pwrite64" && *it != "write") << "a write after the sync: " << seen.str();
  }
  EXPECT_GE(std::count(calls.begin(), sync, "pwrite64") + std::count(calls.begin(), sync, "write"),
            3)
      << seen.str();
}

}  // namespace
}  // namespace nv::test
