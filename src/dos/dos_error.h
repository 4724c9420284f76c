#pragma once

namespace nv {

// The error codes of the disk services, as the program reports them.
namespace dos_error {
// An unscoped enumeration: a code converts to the int that a Status and
// the messages carry, and a debugger shows its name.
enum Code : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kNotEnoughMemory = 8,
  kDriveInvalid = 15,
  kCurrentDirectory = 16,
  kNoMoreFiles = 18,
  kShortTextWrite = 101,
  kFileNotOpen = 103,
  kWriteProtected = 150,
  kDriveNotReady = 152,
  kDeviceError = 162,
  // Not a DOS code, never shown as one: the entry is no longer the one the
  // search found (another file under its name, a link more, a directory on its
  // way moved or exchanged), and nothing was done to it.
  kEntryChanged = 1000,
  // Not a DOS code either: the image that holds the drive was written by
  // another program during the run, so what the run holds of it may be old;
  // nothing was written. The run ends with it as a failure of the medium
  // (162).
  kImageChanged = 1001,
};
}  // namespace dos_error

}  // namespace nv
