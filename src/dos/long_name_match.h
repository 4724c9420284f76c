#pragma once

#include <string_view>

namespace nv {

// Matches a name of any length as it stands on a medium (a host file name,
// a FAT long name) against an 8.3 mask, in the mask's own terms: the
// mask's name field against the part of the name before its last dot, the
// extension field against the whole part after it (empty without a dot).
// Within a field, as in the 8.3 layout:
// - "*" fills the rest of its field: whatever follows it in the field is
//   ignored, and the name's field may go on with anything, of any length;
// - "?" matches one character, or nothing once the name's field has ended
//   (the 8.3 padding), so "FILE?" takes "FILE" and "FILEX", not "FILEXY";
// - any other character matches itself, ASCII letters in either case;
// - without "*", the name's field is no longer than the mask's.
// A character of the name is one UTF-8 sequence where the bytes form one,
// else one byte. For a name that is a valid 8.3 name this is exactly the
// 8.3 match; a longer field never matches a mask field without "*", so
// '*.TMP' takes "x.tmp" but not "x.tmpl". `mask` must be a valid 8.3 mask.
bool MatchLongName(std::string_view mask, std::string_view name);

// True when every name matches the mask this way: both of its fields begin
// with "*" ("*.*"), so the test can be left out.
bool MaskTakesAnyLongName(std::string_view mask);

}  // namespace nv
