#pragma once

#include <string>
#include <utility>

namespace nv {

// The exit code of a run that ended normally but left a selected file
// uncleaned (other links, out of reach, still growing, changed meanwhile, or
// not reading back as written).
inline constexpr int kExitNotCleaned = 6;

// Thrown to end the program with an exit code. Only main() catches it, after
// which it finishes the display, writes the screen file and returns the code.
// Ending by exception lets every open resource unwind and lets a test run a
// whole program path and look at the code it ended with.
struct ProgramExit {
  explicit ProgramExit(int exitCode) : code(exitCode) {}
  ProgramExit(int exitCode, std::string message, int errnoBehind, std::string hostPathOf)
      : code(exitCode),
        failure(std::move(message)),
        hostError(errnoBehind),
        hostPath(std::move(hostPathOf)) {}

  int code;
  // For a run that ends with a failure: its message as shown ("Runtime
  // error 005 at RemoveDirectory(C:\DATA).") and the host's errno behind it,
  // 0 when the failure was a rule of the program's own. Empty for the other
  // ends: the normal end, the usage screen, a stop, Ctrl-Break.
  std::string failure;
  int hostError = 0;
  // The host path of the entry the failed operation named, empty when it
  // names none (standard output, an allocation) or the name leads nowhere.
  std::string hostPath;
  // What the line on standard error adds after the reason: for a directory
  // that cannot be removed, an entry that keeps it. Empty: nothing.
  std::string detail;
};

// Ends the program at once with the given exit code.
[[noreturn]] inline void EndProgram(int code) { throw ProgramExit(code); }

// Ends the program at once with a failure: main() also writes it, with the
// host path of the entry and the host's reason, to standard error.
[[noreturn]] inline void EndWithFailure(int code, std::string message, int hostError = 0,
                                        std::string hostPath = {}) {
  throw ProgramExit(code, std::move(message), hostError, std::move(hostPath));
}

}  // namespace nv
