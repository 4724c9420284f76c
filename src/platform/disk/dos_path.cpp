#include "platform/disk/dos_path.h"

#include <array>

#include "dos/ascii_case.h"
#include "dos/name_chars.h"

namespace nv {

namespace {

bool IsWildcard(char c) { return c == '*' || c == '?'; }

// A character DOS accepts in a file name. Bytes above 127 are allowed: FAT
// short names may hold them (they are code page characters there).
bool IsNameChar(char c) { return static_cast<unsigned char>(c) >= 0x80 || IsDosNameAscii(c); }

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
using Layout = std::array<char, 11>;

bool LayOut(std::string_view text, Layout& out) {
  out.fill(' ');
  if (text.empty()) return false;
  if (text == "." || text == "..") {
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

// A path fits when it has at most kMaxPathLength characters. A search
// pattern may go past that by its last component when that holds a
// wildcard: the directory it searches fits, and every entry found there is a
// path of its own, held or refused by its own length.
bool FitsPathLength(std::string_view text) {
  if (text.size() <= kMaxPathLength) return true;
  size_t sep = text.find_last_of('\\');
  if (sep == std::string_view::npos || sep > kMaxPathLength) return false;
  std::string_view last = text.substr(sep + 1);
  return last.size() <= 12 && last.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

bool IsValidDosName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  std::string_view base, ext;
  if (!SplitFields(name, base, ext)) return false;
  if (base.empty()) return false;
  if (name.find('.') != std::string_view::npos && ext.empty()) return false;
  for (char c : name) {
    if (c != '.' && !IsNameChar(c)) return false;
  }
  return true;
}

bool IsValidDosPattern(std::string_view pattern) {
  if (pattern.empty()) return false;
  if (pattern == "." || pattern == "..") return true;
  std::string_view base, ext;
  if (!SplitFields(pattern, base, ext)) return false;
  for (char c : pattern) {
    if (c != '.' && !IsWildcard(c) && !IsNameChar(c)) return false;
  }
  return true;
}

bool MatchDosPattern(std::string_view pattern, std::string_view name) {
  if (!IsValidDosPattern(pattern)) return false;
  Layout p, n;
  if (!LayOut(pattern, p) || !LayOut(name, n)) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

Status ParseDosPath(std::string_view text, int currentDrive, ParsedPath& out) {
  out = ParsedPath{};
  if (!FitsPathLength(text)) return dos_error::kPathNotFound;
  out.drive = currentDrive;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = UpperAscii(text[0]);
    if (letter < 'A' || letter > 'Z') return dos_error::kDriveInvalid;
    out.drive = letter - 'A';
    text.remove_prefix(2);
  }
  if (text.find(':') != std::string_view::npos) return dos_error::kPathNotFound;
  if (!text.empty() && text.front() == '\\') text.remove_prefix(1);

  // Every component but the last is a directory on the way.
  size_t start = 0;
  for (;;) {
    size_t sep = text.find('\\', start);
    if (sep == std::string_view::npos) break;
    std::string part(text.substr(start, sep - start));
    UpperAsciiInPlace(part);
    start = sep + 1;
    if (part == ".") continue;
    if (part == "..") {
      if (out.directory.empty()) return dos_error::kPathNotFound;
      out.leftByDotDot.push_back(out.directory);
      out.directory.pop_back();
      continue;
    }
    // "NAME." stands for "NAME" here as in the last component; a name of
    // dots alone ("...") stays as it is and is no name.
    if (part.size() > 1 && part.back() == '.' && part.find_first_not_of('.') != std::string::npos)
      part.pop_back();
    if (!IsValidDosName(part)) return dos_error::kPathNotFound;
    out.directory.push_back(std::move(part));
  }
  out.last = std::string(text.substr(start));
  UpperAsciiInPlace(out.last);
  return dos_error::kOk;
}

SplitParts SplitPath(std::string_view path) {
  SplitParts parts;
  size_t cut = path.find_last_of("\\:");
  size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  parts.directory = std::string(path.substr(0, nameStart));
  std::string_view rest = path.substr(nameStart);
  size_t dot = rest.find('.');
  parts.name = std::string(rest.substr(0, dot));
  if (dot != std::string_view::npos) parts.extension = std::string(rest.substr(dot));
  return parts;
}

}  // namespace nv
