#pragma once

namespace nv {

// The error codes of the disk services, as the program reports them.
namespace dos_error {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kDriveInvalid = 15;
inline constexpr int kCurrentDirectory = 16;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kShortTextWrite = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kWriteProtected = 150;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kDeviceError = 162;
// Not a DOS code, never shown as one: the entry is no longer the one the
// search found (another file under its name, a link more, a directory on its
// way moved or exchanged), and nothing was done to it.
inline constexpr int kEntryChanged = 1000;
}  // namespace dos_error

}  // namespace nv
