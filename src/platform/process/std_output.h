#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nv {

// The text with every byte that a terminal would take as a control (below
// 0x20, and 0x7F) and every byte above 0x7F written as the CP437 character
// of that byte in UTF-8, as the screen shows it; printable ASCII as it is.
// DOS names and texts pass through this before they reach standard output,
// standard error or a log, so what goes out is UTF-8 throughout and no name
// can move a cursor, retitle a window, end a line or turn it around.
std::string PrintableText(std::string_view text);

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
  // A line's text (without its line end) as it goes out here: PrintableText,
  // unless the output shows every byte as a glyph itself.
  virtual std::string LineText(std::string_view text) const { return PrintableText(text); }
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
