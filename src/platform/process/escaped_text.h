#pragma once

#include <string>
#include <string_view>

namespace nv {

// Text made safe for where it goes: no byte read from a disk or typed by a
// user can move a cursor, retitle a window, end a line or hide itself. One
// form for each place text goes to.

// For the --list listing, a name read from a disk (a host name, a long
// name): valid UTF-8 stays as it is, except that control characters (below
// 0x20, 0x7F, U+0080 to U+009F) and the invisible format characters that
// reorder, join, break or hide in a line (U+200B to U+200F, U+2028 to
// U+202E, U+2060 to U+206F, U+FEFF and the like) are written as \xNN or
// \u{NNNN}; a byte that is not part of valid UTF-8 becomes \xNN; a
// backslash becomes \\ so an escape cannot be faked.
std::string NameForListing(std::string_view bytes);

// For the --list listing, a DOS name as it may stand on an image, as the
// screen shows it: any byte outside printable ASCII as its CP437 character
// in UTF-8, and the backslash as \\.
std::string DosNameForListing(std::string_view name);
// The same for a DOS path, whose backslashes separate its components and
// stay as they are.
std::string DosPathForListing(std::string_view path);

// For the text outputs (standard output, standard error, the log): every
// byte that a terminal would take as a control (below 0x20, and 0x7F) and
// every byte above 0x7F written as the CP437 character of that byte in
// UTF-8, as the screen shows it; printable ASCII as it is. DOS names and
// texts pass through this, so what goes out is UTF-8 throughout and no name
// can move a cursor, retitle a window, end a line or turn it around.
std::string TextForOutput(std::string_view text);
// TextForOutput(text) appended to out.
void AppendTextForOutput(std::string& out, std::string_view text);

}  // namespace nv
