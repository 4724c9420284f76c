#pragma once

#include <cstddef>

namespace nv {

// Writes all `count` bytes to `fd`, retrying short and interrupted writes.
// `written` tells how many went out. Returns 0, or the errno of the write
// that failed; a write that takes no byte at all (a full medium) ends it with
// ENOSPC.
int WriteAll(int fd, const void* data, size_t count, size_t& written);

}  // namespace nv
