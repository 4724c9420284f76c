#pragma once

#include <string>

#include "core/run_state.h"

namespace nv {

// The argument loop: applies each switch and processes each file
// specification, strictly from left to right, until no token is left.
void ProcessArguments(Run& run);

// The active modes, for the "Processing " line of a file specification.
std::string ModeSummary(const Run& run);

}  // namespace nv
