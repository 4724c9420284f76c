#pragma once

#include <string>

#include "core/run_state.h"

namespace nv {

// Starts a log under `name` (the G switch), asking before an existing file
// is emptied; the first line is "Logging started " with date and time.
void OpenLogFile(Run& run, const std::string& name);

}  // namespace nv
