#pragma once

#include <string>
#include <string_view>

#include "core/run_state.h"
#include "textutil/line_text.h"

namespace nv {

// What the status line says while a search or a deletion goes on.
inline constexpr std::string_view kSearchingStatus = "Searching...";

// Writes text at the start of the status line, clearing the row first when
// clearRest.
void ShowStatus(Run& run, std::string_view text, bool clearRest);

// The status line with the run's totals:
// "<state>...   Files deleted 1,234     bytes deleted 56,789", the totals
// from column screen::kStatusTotalsColumn on.
// Built in place: the status line is written once per entry.
LineText TotalsStatus(std::string_view state, const RunTotals& totals);
// Shows TotalsStatus of the run's totals on the status line, and tells the
// run's record that these are the totals the screen shows now.
void ShowTotalsStatus(Run& run, std::string_view state, bool clearRest);

// Writes text on the next row of the message area (high intensity when it
// holds "[Y,N]") and, while the log is open, as a line of the log, flushed.
void ShowMessage(Run& run, std::string_view text);

// Asks the question with "  Proceed [Y,N]? : " and returns 'Y' or 'N'.
// `subject` is the DOS path the question is about, named in the end-of-run
// note when the key input ends before an answer comes.
char AskYesNo(Run& run, std::string_view question, const std::string& subject = "");

// Reads keys until Y or N (either case); other keys are swallowed.
char ReadYesNoKey(Run& run);

// ReadYesNoKey for `question`: when the key input ends before an answer,
// the end of the run names the question and its `subject` (a DOS path).
char ReadYesNoAnswer(Run& run, std::string_view question, const std::string& subject);

}  // namespace nv
