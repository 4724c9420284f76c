#pragma once

#include <string>

namespace nv {

// Standard output of the options that only show (--help, --version, --list,
// --list-tree). The first write that fails is kept, so that the end can say
// why: output that cannot be written is never a silent success.
class ShownOutput {
 public:
  void Put(const std::string& text);
  // The exit code once everything is put: 0 when all of it was written;
  // else one line on standard error, `what` (the option and what it could
  // not write) and the reason, and 1. A
  // reader that went away early (a closed pipe, `| head -1`) ends it
  // quietly with 141, the code of a tool that the closed pipe stopped.
  int Finish(const char* what);

 private:
  int error_ = 0;
};

}  // namespace nv
