#include "dos/dos_name.h"

#include <array>

#include "dos/ascii_case.h"
#include "dos/name_chars.h"

namespace nv {

namespace {

bool IsWildcard(char c) { return c == '*' || c == '?'; }

// A character DOS accepts in a file name. Bytes above 127 are allowed: FAT
// short names may hold them (they are code page characters there).
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = b >= 0x80 || IsDosNameAscii(static_cast<char>(b));
  return table;
}();

bool IsNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)]; }

// Splits `text` at its only dot into name and extension. False when it holds
// more than one dot or a field is longer than 8 or 3 characters.
bool SplitFields(std::string_view text, std::string_view& name, std::string_view& ext) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    name = text;
    ext = {};
  } else {
    if (text.find('.', dot + 1) != std::string_view::npos) return false;
    name = text.substr(0, dot);
    ext = text.substr(dot + 1);
  }
  return name.size() <= 8 && ext.size() <= 3;
}

// The 11-character FCB layout of a name or pattern: name blank-padded to 8,
// extension to 3; "*" fills the rest of its field with "?". "." and ".."
// keep their dots in the name field.
using FcbFields = std::array<char, 11>;

bool LayOut(std::string_view text, FcbFields& out) {
  out.fill(' ');
  if (text.empty()) return false;
  if (IsDotName(text)) {
    for (size_t i = 0; i < text.size(); ++i) out[i] = '.';
    return true;
  }
  std::string_view name, ext;
  if (!SplitFields(text, name, ext)) return false;
  auto fill = [&out](std::string_view field, size_t start, size_t width) {
    for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '*') {
        for (size_t j = i; j < width; ++j) out[start + j] = '?';
        return;
      }
      out[start + i] = UpperAscii(field[i]);
    }
  };
  fill(name, 0, 8);
  fill(ext, 8, 3);
  return true;
}

}  // namespace

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

std::string WithoutTrailingDot(std::string name) {
  if (name.size() > 1 && name.back() == '.' && name.find_first_not_of('.') != std::string::npos)
    name.pop_back();
  return name;
}

bool IsValidDosName(std::string_view name) {
  // One pass: every character a name character but for one dot at most,
  // then the fields' lengths (1-8, and 1-3 after a dot).
  if (name.empty() || name.size() > 12) return false;
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '.') {
      if (dot != std::string_view::npos) return false;
      dot = i;
    } else if (!IsNameChar(c)) {
      return false;
    }
  }
  if (dot == std::string_view::npos) return name.size() <= 8;
  const size_t ext = name.size() - dot - 1;
  return dot >= 1 && dot <= 8 && ext >= 1 && ext <= 3;
}

bool IsValidDosPattern(std::string_view pattern) {
  if (pattern.empty()) return false;
  if (IsDotName(pattern)) return true;
  std::string_view base, ext;
  if (!SplitFields(pattern, base, ext)) return false;
  for (char c : pattern) {
    if (c != '.' && !IsWildcard(c) && !IsNameChar(c)) return false;
  }
  return true;
}

bool MatchDosPattern(std::string_view pattern, std::string_view name) {
  return DosPattern(pattern).Matches(name);
}

DosPattern::DosPattern(std::string_view pattern)
    : valid_(IsValidDosPattern(pattern) && LayOut(pattern, fields_)) {}

bool DosPattern::Matches(std::string_view name) const {
  if (!valid_) return false;
  const size_t dot = name.find('.');
  if (name.empty() || dot == 0 || name.find('*') != std::string_view::npos) {
    // "." and "..", a name of dots, a name with a "*": laid out in full.
    FcbFields n;
    if (!LayOut(name, n)) return false;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] != '?' && fields_[i] != n[i]) return false;
    }
    return true;
  }
  // Each field of the name against the pattern's, blanks past its end, as
  // LayOut would place it.
  std::string_view base = name, ext;
  if (dot != std::string_view::npos) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return false;
  }
  if (base.size() > 8 || ext.size() > 3) return false;
  auto fieldMatches = [this](std::string_view field, size_t start, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      const char want = fields_[start + i];
      if (want != '?' && want != (i < field.size() ? UpperAscii(field[i]) : ' ')) return false;
    }
    return true;
  };
  return fieldMatches(base, 0, 8) && fieldMatches(ext, 8, 3);
}

}  // namespace nv
