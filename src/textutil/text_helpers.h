#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nv {

class DiskServices;

// Texts hold at most this many characters; a longer result keeps its start.
inline constexpr size_t kTextCapacity = 255;

// Keeps the first `capacity` characters of text.
std::string Bounded(std::string text, size_t capacity = kTextCapacity);
// The same first characters, without a copy.
inline std::string_view BoundedView(std::string_view text) {
  return text.substr(0, text.size() < kTextCapacity ? text.size() : kTextCapacity);
}

// The path made to end with a single backslash: a path that already ends
// with one has every run of backslashes shrunk to one; any other path gets
// one appended (within the capacity).
std::string AddBackslash(std::string_view path);

// True when the name matches at least one directory entry (every attribute);
// a name ending with ":" or "\" is tested for any entry inside.
bool FileExists(DiskServices& disk, std::string_view name);

// "s" and the punctuation for a count of 0 or above 1, else the punctuation.
std::string PluralSuffix(int64_t count, char punctuation);

enum PadKind : uint8_t {
  PadZerosLeft = 0,
  PadBlanksRight = 1,
  PadBlanksLeft = 2,
  PadCentred = 3,
};

// Exactly `width` characters: a longer text is cut at the right, a shorter
// one grows as the kind says.
std::string PadText(std::string_view text, int width, PadKind kind);

// The text upper-cased the DOS way (UpperAscii), within the capacity.
std::string UpperCaseText(std::string_view text);

}  // namespace nv
