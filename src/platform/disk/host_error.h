#pragma once

#include "platform/posix/host_error_note.h"

namespace nv {

// The DOS error code for a failed host call's errno: 2 missing entry, 3 bad
// path, 4 too many open files, 5 access denied (permission, not empty, busy,
// wrong kind), 8 not enough memory, 150 read-only file system, 162 any other
// input/output error. The errno is noted (NoteHostError) as the cause of the
// failure, so the failure message can say why the host refused.
int DosErrorFromErrno(int err);

}  // namespace nv
