#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace nv::test {

struct PtyResult {
  int exit_code = -1;  // -1 when the program did not end normally
  std::string output;  // every byte the program sent to the terminal
  std::chrono::steady_clock::duration elapsed{};
};

// Runs `argv` in a session of its own whose controlling terminal is a new
// pseudo-terminal of `columns` x `rows`, with standard input, output and
// error on it, as a shell in a terminal would; collects what it sends until
// it ends. No key is typed. `environment` is set in the program's
// environment ("NAME=VALUE"; "NAME=" takes NAME out): by default a terminal
// that can address the cursor, in a UTF-8 locale.
PtyResult RunOnPty(const std::vector<std::string>& argv, int columns, int rows,
                   const std::vector<std::string>& environment = {"TERM=xterm", "LANG=C.UTF-8",
                                                                  "LC_ALL=", "LC_CTYPE="});

}  // namespace nv::test
