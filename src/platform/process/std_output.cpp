#include "platform/process/std_output.h"

#include "dos/cp437.h"
#include "platform/posix/host_error_note.h"
#include "platform/posix/write_all.h"

namespace nv {

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x7F) {
      AppendCp437AsUtf8(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

void FdStdOutput::Write(std::string_view bytes) { WriteCounted(bytes); }

size_t FdStdOutput::WriteCounted(std::string_view bytes) {
  size_t done = 0;
  // A refusal (a closed pipe, a full disk) is kept as the reason of the
  // short write that the caller reports.
  if (int err = WriteAll(fd_, bytes.data(), bytes.size(), done); err != 0) NoteHostError(err);
  return done;
}

}  // namespace nv
