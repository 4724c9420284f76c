#pragma once

#include <string>

#include "core/run_state.h"

namespace nv {

// Opens `name` (the P switch) for the argument stream to read next, or says
// that it does not exist.
void OpenParamFile(Run& run, const std::string& name);

}  // namespace nv
