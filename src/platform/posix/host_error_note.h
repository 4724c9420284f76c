#pragma once

namespace nv {

// The errno behind the latest host failure of this thread that was turned
// into a DOS code, 0 when there was none since ClearHostError. Like errno
// itself it belongs to the thread, not to a drive: every platform call that
// meets a host error notes it here, however deep it sits (DosErrorFromErrno
// does so for every errno it converts), and the disk services read it when
// a failure ends the run, so the end can say why the host refused.
int NotedHostError();
// Notes the errno behind a failure.
void NoteHostError(int err);
// Forgets the noted errno; called as an operation starts, so that a failure
// by a DOS rule alone carries no host reason of an earlier call.
void ClearHostError();

}  // namespace nv
