#pragma once

#include <string>
#include <string_view>

namespace nv {

// DOS upper-cases names and keys in ASCII only: a to z become A to Z, and
// every other byte, those above 127 included, stays as it is.
constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void UpperAsciiInPlace(std::string& text) {
  for (char& c : text) c = UpperAscii(c);
}

inline std::string UpperAsciiCopy(std::string_view text) {
  std::string copy(text);
  UpperAsciiInPlace(copy);
  return copy;
}

}  // namespace nv
