#pragma once

#include "core/run_state.h"

namespace nv {

// Clears the screen and shows the banner; without arguments shows the usage
// text and ends with exit code 1; otherwise sets the start values of the run.
void StartUp(Run& run);

// The final totals line on row 25; closes the log.
void ShowFinalTotals(Run& run);

// How many of the run's end notes are about a file left uncleaned.
int64_t NotCleanedNotes(const Run& run);

// The main sequence: StartUp, ProcessArguments, ShowFinalTotals, exit 0.
[[noreturn]] void RunProgram(Run& run);

}  // namespace nv
