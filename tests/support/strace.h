#pragma once

#include <string>

namespace nv::test {

// The strace program of the machine, or empty where none is installed: the
// tests that watch or stop the program at a system call skip then.
std::string StraceBinary();

}  // namespace nv::test
