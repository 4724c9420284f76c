#pragma once

#include <string>
#include <string_view>

namespace nv {

// A name read from a disk made safe to write to a terminal: valid UTF-8
// stays as it is, except that control characters (below 0x20, 0x7F, U+0080
// to U+009F) and the invisible format characters that reorder, join, break
// or hide in a line (U+200B to U+200F, U+2028 to U+202E, U+2060 to U+206F,
// U+FEFF and the like) are written as \xNN or \u{NNNN}; a byte that is not part of valid UTF-8 becomes \xNN; a backslash
// becomes \\ so an escape cannot be faked.
std::string PrintableName(std::string_view bytes);

}  // namespace nv
