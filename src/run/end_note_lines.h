#pragma once

#include <string>

#include "core/run_state.h"

namespace nv {

// The lines for standard error that tell what the run was asked for and did
// not do, one "norvakel: DOS-PATH (HOST-PATH): TEXT" line for each note, in
// the order the notes arose. A note that two passes over the same tree gave
// twice is told once. Every byte above 0x7F and every control byte of a DOS
// path or text is shown as its CP437 character in UTF-8.
std::string EndNoteLines(const EndNotes& notes);

}  // namespace nv
