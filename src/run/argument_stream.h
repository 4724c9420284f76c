#pragma once

#include <string>

#include "core/run_state.h"

namespace nv {

// True while a token is left on the command line or in the parameter file.
bool MoreArguments(Run& run);
// The next token, upper-cased: from the open parameter file first, else the
// next command-line argument. A token longer than 255 characters is not cut
// to that length (see argument_stream.cpp).
std::string NextArgument(Run& run);

}  // namespace nv
