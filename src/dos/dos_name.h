#pragma once

#include <array>
#include <string>
#include <string_view>

namespace nv {

// True for "." and "..", the entries of a directory that stand for itself
// and for its parent: never a file, never an entry of its own.
bool IsDotName(std::string_view name);

// True when `text` holds a wildcard ("*" or "?").
bool HasWildcards(std::string_view text);

// "NAME." stands for "NAME", as DOS reads it. A name of dots alone is left
// as it is: "..." is no name, and must not become "..".
std::string WithoutTrailingDot(std::string name);

// True when `name` is a plain 8.3 name as DOS accepts it for a file or
// directory: 1-8 name characters, optionally a dot and 1-3 more, no
// wildcards, no separators; "." and ".." are not names.
bool IsValidDosName(std::string_view name);

// True when `pattern` fits the 8.3 fields (at most 8 + "." + 3, "*" and "?"
// allowed). A longer pattern matches nothing.
bool IsValidDosPattern(std::string_view pattern);

// Matches `name` (an entry's DOS name, "." and ".." included) against an
// 8.3 pattern the DOS way: both are laid out in an 8+3 field; "*" fills the
// rest of its own field with "?", and "?" matches any character, the blank
// padding included. So "*.*" matches "." and "..", "*" and "*." only names
// without an extension, "FILE?.TXT" also "FILE.TXT".
bool MatchDosPattern(std::string_view pattern, std::string_view name);

// An 8.3 pattern checked and laid out once, for the many names of a
// directory: Matches(name) is MatchDosPattern(pattern, name).
class DosPattern {
 public:
  explicit DosPattern(std::string_view pattern);
  bool Matches(std::string_view name) const;

 private:
  std::array<char, 11> fields_{};
  bool valid_ = false;
};

}  // namespace nv
