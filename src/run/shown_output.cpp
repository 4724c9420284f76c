/*
 * Writes text to standard output, keeps the first error and turns it into an exit code and message
 * at the end.
 */
#include "run/shown_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nv {

namespace {

constexpr int kWriteFailedExit = 1;
constexpr int kReaderGoneExit = 128 + 13;  // as after SIGPIPE

}  // namespace

void ShownOutput::Put(const std::string& text) {
  if (error_ != 0) return;
  errno = 0;
  if (std::fputs(text.c_str(), stdout) == EOF) error_ = errno != 0 ? errno : EIO;
}

int ShownOutput::Finish(const char* what) {
  if (error_ == 0) {
    // Buffered text may fail only at this flush, so success is not certain before it.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) error_ = errno != 0 ? errno : EIO;
  }
  if (error_ == 0) return 0;
  if (error_ == EPIPE) return kReaderGoneExit;
  std::fprintf(stderr, "norvakel: %s: %s\n", what, std::strerror(error_));
  return kWriteFailedExit;
}

}  // namespace nv
