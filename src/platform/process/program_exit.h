#pragma once

namespace nv {

// Thrown to end the program with an exit code. Only main() catches it, after
// which it finishes the display, writes the screen file and returns the code.
// Ending by exception lets every open resource unwind and lets a test run a
// whole program path and look at the code it ended with.
struct ProgramExit {
  int code;
};

// Ends the program at once with the given exit code.
[[noreturn]] inline void EndProgram(int code) { throw ProgramExit{code}; }

}  // namespace nv
