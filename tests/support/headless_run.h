#pragma once

#include <string>

#include "support/program_run.h"

namespace nv::test {

// Runs `launcher` (the binary, after a resource limit, say) in a session of
// its own, so /dev/tty cannot be opened, as `launcher options --screen=...
// args`, with standard input from `input`. The screen file and the two
// outputs go into the directory `work`.
RunResult RunHeadless(const std::string& work, const std::string& launcher,
                      const std::string& options, const std::string& args,
                      const std::string& input);

}  // namespace nv::test
