#include "platform/process/std_output.h"

#include "dos/cp437.h"
#include "platform/posix/write_all.h"

namespace nv {

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) {
      AppendCp437AsUtf8(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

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
