#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal/terminal_placement.h"

namespace nv {

// Appends to `out` the ANSI sequences that turn what the terminal shows
// (`shown`) into `want`, of the same size, and makes `shown` equal to `want`.
// Only cells that differ are sent. When the lines from `scroll_top` to
// `scroll_bottom` have moved up together (the model scrolled), the terminal
// is told to scroll them first, if that costs fewer bytes than redrawing.
// Expects autowrap off; leaves the attribute at normal and the cursor
// anywhere. Each cell goes out as its CP437 character in UTF-8, or, with
// `ascii`, as itself when it is printable ASCII and as "?" when it is not.
void AppendFrame(TerminalGrid& shown, const TerminalGrid& want, int scroll_top, int scroll_bottom,
                 std::string& out, bool ascii = false);

// Appends one cell's character as AppendFrame sends it.
void AppendCellChar(std::string& out, uint8_t ch, bool ascii);

// Appends the sequence that moves the cursor to (column, line).
void AppendCursorMove(std::string& out, int column, int line);

}  // namespace nv
