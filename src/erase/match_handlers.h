#pragma once

#include <string>

#include "core/run_state.h"

namespace nv {

// The counting pass: adds files to PendingTotals and notes directories.
void CountMatch(Run& run, const FindRecord& entry, const std::string& dir);

// The deleting pass: hands every file but the open log to EraseEntry and
// rewrites the status line; notes directories when Confirm is off.
void DeleteMatch(Run& run, const FindRecord& entry, const std::string& dir);

// The preview of a deleting pass: adds to run.Preview each file that
// DeleteMatch would hand to the eraser (there is no log in a preview) and
// each directory that the deleting run would remove. Changes nothing.
void PreviewMatch(Run& run, const FindRecord& entry, const std::string& dir);

}  // namespace nv
