#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/process/escaped_text.h"

namespace nv {

// Where text for the standard output goes: a text file bound to the empty
// name and the failure message both write here. When standard output is the
// terminal that shows the screen, the text goes into the screen model at the
// cursor instead, so the screen stays whole.
class StdOutput {
 public:
  virtual ~StdOutput() = default;
  // Writes the bytes as they are; "\r\n" line ends are part of the text.
  virtual void Write(std::string_view bytes) = 0;
  // Writes the bytes and tells how many went out; fewer than given when the
  // output refuses more (a full disk, a closed pipe), and then `refusal`
  // holds the host's errno. Text files bound to the standard output write
  // through this, so a short write is seen with its reason.
  virtual size_t WriteCounted(std::string_view bytes, int& refusal) {
    refusal = 0;
    Write(bytes);
    return bytes.size();
  }
  // Called before the failure message is written: an output that shares
  // the screen with the status line keeps that line whole.
  virtual void BeginFailureLine() {}
  // A line's text (without its line end) as it goes out here: TextForOutput,
  // unless the output shows every byte as a glyph itself.
  virtual std::string LineText(std::string_view text) const { return TextForOutput(text); }
};

// Writes to file descriptor 1, retrying short writes.
class FdStdOutput : public StdOutput {
 public:
  explicit FdStdOutput(int fd = 1) : fd_(fd) {}
  void Write(std::string_view bytes) override;
  size_t WriteCounted(std::string_view bytes, int& refusal) override;

 private:
  int fd_;
};

}  // namespace nv
