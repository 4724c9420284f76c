/*
 * Sends text to a file descriptor through WriteAll; Write is WriteCounted with the count and the
 * errno dropped.
 */
#include "platform/process/std_output.h"

#include "platform/posix/write_all.h"

namespace nv {

void FdStdOutput::Write(std::string_view bytes) {
  int refusal = 0;
  WriteCounted(bytes, refusal);
}

size_t FdStdOutput::WriteCounted(std::string_view bytes, int& refusal) {
  size_t done = 0;
  refusal = WriteAll(fd_, bytes.data(), bytes.size(), done);
  return done;
}

}  // namespace nv
