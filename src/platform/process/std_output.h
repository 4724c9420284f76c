#pragma once

#include <cstddef>
#include <string_view>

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
  // output refuses more (a full disk, a closed pipe). Text files bound to the
  // standard output write through this, so a short write is seen.
  virtual size_t WriteCounted(std::string_view bytes) {
    Write(bytes);
    return bytes.size();
  }
};

// Writes to file descriptor 1, retrying short writes.
class FdStdOutput : public StdOutput {
 public:
  explicit FdStdOutput(int fd = 1) : fd_(fd) {}
  void Write(std::string_view bytes) override;
  size_t WriteCounted(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace nv
