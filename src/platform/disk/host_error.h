#pragma once

namespace nv {

// The DOS error code for a failed host call's errno: 2 missing entry, 3 bad
// path, 4 too many open files, 5 access denied (permission, not empty, busy,
// wrong kind), 8 not enough memory, 150 read-only file system, 162 any other
// input/output error. The errno is noted as the cause of the failure (see
// ConvertedErrno), so the failure message can say why the host refused.
int DosErrorFromErrno(int err);

// The errno behind the latest host failure of this thread that was turned
// into a DOS code, 0 when there was none since ClearConvertedErrno. Like
// errno itself it belongs to the thread, not to a drive: every platform
// call that meets a host error notes it here, however deep it sits, and the
// disk services read it when a failure ends the run.
int ConvertedErrno();
// Notes an errno that a caller turned into a code by a rule of its own (a
// FAT image's I/O, a full medium reported as a short write).
void NoteConvertedErrno(int err);
// Forgets the noted errno; called as an operation starts, so that a failure
// by a DOS rule alone carries no host reason of an earlier call.
void ClearConvertedErrno();

}  // namespace nv
