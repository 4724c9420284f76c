#pragma once

#include <map>
#include <string>

namespace nv::test {

// The strace program of the machine, or empty where none is installed: the
// tests that watch or stop the program at a system call skip then.
std::string StraceBinary();

// The calls of each system call in a summary that `strace -c -o FILE`
// wrote, by name; empty when the file holds none.
std::map<std::string, long> StraceSummaryCounts(const std::string& summaryFile);

// True for a call of the memory allocator, which a sanitizer build makes as
// the run allocates: counts of a run's calls leave them out.
bool IsMemoryCall(const std::string& name);

}  // namespace nv::test
