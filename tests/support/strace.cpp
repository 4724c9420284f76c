/*
 * Finds strace by trying fixed paths in order, and turns the table it writes into calls per name,
 * keeping just the rows whose fourth word is a number.
 */
#include "support/strace.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace nv::test {

std::string StraceBinary() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return {};
}

std::map<std::string, long> StraceSummaryCounts(const std::string& summaryFile) {
  std::map<std::string, long> counts;
  std::ifstream in(summaryFile);
  std::string line;
  while (std::getline(in, line)) {
    // % time, seconds, usecs/call, calls, [errors,] syscall
    std::istringstream fields(line);
    std::string time, seconds, usecs, calls, word, name;
    if (!(fields >> time >> seconds >> usecs >> calls)) continue;
    while (fields >> word) name = word;
    // The header splits "% time" in two, so its fourth word is "usecs/call" and fails the digit
    // test, as the dashed rule does.
    if (name.empty() || name == "total" ||
        calls.find_first_not_of("0123456789") != std::string::npos)
      continue;
    counts[name] += std::stol(calls);
  }
  return counts;
}

bool IsMemoryCall(const std::string& name) {
  return name == "mmap" || name == "munmap" || name == "brk" || name == "madvise" ||
         name == "mprotect";
}

}  // namespace nv::test
