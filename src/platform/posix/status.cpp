/*
 * Folds the many host errno values into a few DOS codes and keeps the errno itself beside the
 * code.
 */
#include "platform/posix/status.h"

#include <cerrno>

namespace nv {

namespace {

int DosCodeOf(int err) {
  switch (err) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case ENOTEMPTY:
    case EEXIST:
    case EBUSY:
    case EISDIR:
    case ETXTBSY:
    case EBADF:
      return dos_error::kAccessDenied;
    case ENOMEM:
      return dos_error::kNotEnoughMemory;
    case EROFS:
      return dos_error::kWriteProtected;
    // Whatever is not listed ends here, such as EIO or ENOSPC; so does 0, which therefore never
    // gives an ok status.
    default:
      return dos_error::kDeviceError;
  }
}

}  // namespace

Status Status::FromErrno(int err) { return Status(DosCodeOf(err), err); }

}  // namespace nv
