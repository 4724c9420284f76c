/*
 * Keeps one errno per thread, so threads never overwrite each other's note.
 */
#include "platform/posix/host_error_note.h"

namespace nv {

namespace {

thread_local int noted = 0;

}  // namespace

int NotedHostError() { return noted; }

void NoteHostError(int err) { noted = err; }

void ClearHostError() { noted = 0; }

}  // namespace nv
