#pragma once

#include <cstddef>

namespace nv {

// Holds a block of memory from the start and lets it go when an allocation
// first fails, just before that allocation throws std::bad_alloc. The run
// then ends as a failure, and what that end needs (the failure message, the
// screen file, the terminal's restoration) finds memory again. A new handler
// can reach nothing but process-wide state, so the reserve is one.
void HoldMemoryReserve(size_t bytes = size_t{1} << 20);

}  // namespace nv
