#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "textutil/text_helpers.h"

namespace nv {

// A text of at most kTextCapacity characters built in place, without taking
// memory: for the lines that the screen shows once per entry. What goes
// past the capacity is cut off, as Bounded cuts it.
class LineText {
 public:
  LineText() = default;
  explicit LineText(std::string_view text) { Append(text); }

  void Append(std::string_view text) {
    const size_t n = text.size() < Room() ? text.size() : Room();
    if (n != 0) std::memcpy(chars_.data() + size_, text.data(), n);
    size_ += n;
  }

  void Append(char c) {
    if (Room() != 0) chars_[size_++] = c;
  }

  // `count` blanks, as far as the capacity goes.
  void AppendBlanks(size_t count) {
    const size_t n = count < Room() ? count : Room();
    std::memset(chars_.data() + size_, ' ', n);
    size_ += n;
  }

  // The text in a field of exactly `width` characters: cut at the right
  // when longer, blanks after it when shorter (PadText with PadBlanksRight).
  void AppendField(std::string_view text, size_t width) {
    if (width > kTextCapacity) width = kTextCapacity;
    if (text.size() >= width) {
      Append(text.substr(0, width));
    } else {
      Append(text);
      AppendBlanks(width - text.size());
    }
  }

  // The count with "," between groups of three digits (CountText).
  void AppendCount(int64_t value);

  std::string_view View() const { return {chars_.data(), size_}; }
  operator std::string_view() const { return View(); }
  std::string Str() const { return std::string(View()); }
  size_t size() const { return size_; }

 private:
  size_t Room() const { return kTextCapacity - size_; }

  std::array<char, kTextCapacity> chars_;
  size_t size_ = 0;
};

}  // namespace nv
