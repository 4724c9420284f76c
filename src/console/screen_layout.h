#pragma once

#include <string_view>

#include "state/run_state.h"

namespace nv {

// Writes text at the start of row 25, clearing the row first when clearRest.
void ShowStatus(Run& run, std::string_view text, bool clearRest);

// Writes text on the next row of the message area (high intensity when it
// holds "[Y,N]") and, while the log is open, as a line of the log, flushed.
void ShowMessage(Run& run, std::string_view text);

// Asks the question with "  Proceed [Y,N]? : " and returns 'Y' or 'N'.
char AskYesNo(Run& run, std::string_view question);

// Reads keys until Y or N (either case); other keys are swallowed.
char ReadYesNoKey(Run& run);

}  // namespace nv
