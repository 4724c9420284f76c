#pragma once

#include <utility>

#include "platform/process/program_exit.h"

namespace nv::test {

// The exit code that `f` ends the program with; -1 when it returns.
template <typename F>
int ExitCodeOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return -1;
}

}  // namespace nv::test
