#pragma once

#include <string>
#include <string_view>

namespace nv {

// A name read from a disk made safe to write to a terminal: valid UTF-8
// stays as it is, except that control characters (below 0x20, 0x7F, U+0080
// to U+009F) and the invisible characters that reorder or break a line
// (U+2028, U+2029, U+202A to U+202E, U+2066 to U+2069) are written as \xNN or
// \u{NNNN}; a byte that is not part of valid UTF-8 becomes \xNN; a backslash
// becomes \\ so an escape cannot be faked.
std::string PrintableName(std::string_view bytes);

}  // namespace nv
