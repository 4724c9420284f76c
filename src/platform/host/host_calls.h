#pragma once

// The host calls a host drive makes on its directories and entries, each
// checked and each with the fallback the kernel or sandbox it runs on needs.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/posix/status.h"
#include "platform/posix/unique_fd.h"

namespace nv {

// Flags of an open of a directory that never follows a link.
inline constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

inline bool IsOwnerReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

// What a host drive needs to know of one host entry, from one statx call.
struct Facts {
  mode_t mode = 0;
  int64_t size = 0;
  time_t mtime = 0;
  nlink_t nlink = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool mountRoot = false;
};

// Reads the entry `name` of the directory open as `dirFd` (on device
// `dirDev`) without following a link. An entry counts as the root of a
// mount when the kernel says so (STATX_ATTR_MOUNT_ROOT, since Linux 5.8),
// or, where it cannot, when its device is not the directory's.
Status StatEntry(int dirFd, const char* name, dev_t dirDev, Facts& out);

// The entries of a host directory as getdents64 gives them: the names one
// after the other (NUL-terminated) and the type of each.
struct Listing {
  std::string bytes;
  std::vector<uint32_t> offsets;
  std::vector<unsigned char> types;  // DT_DIR, DT_REG, ... or DT_UNKNOWN
  size_t size() const { return offsets.size(); }
  const char* NameAt(size_t i) const { return bytes.data() + offsets[i]; }
};

// The entries of the directory open as `dirFd`, "." and ".." left out, read
// from its start on that very descriptor; `atStart` when nothing has read
// from it yet, so that it needs no seek back to its start.
Status ReadEntries(int dirFd, bool atStart, Listing& out);

// Whether the kernel opens a path beneath a directory in one call (openat2
// with RESOLVE_BENEATH, since Linux 5.6), asked once of the drive's root
// when the drive is mounted. False where it is missing (ENOSYS: a kernel
// before 5.6), refused (EPERM: the seccomp filters of older container
// runtimes refuse the calls they do not know), takes a smaller argument
// (E2BIG), or fails in any other way on the root itself.
bool ProbeBeneathOpens(int rootFd);

// Opens `way` (host names joined by "/", none of them "." or "..") below the
// directory open as `rootFd`, never through a link and never above it:
// with openat2 where `beneath` (see ProbeBeneathOpens); otherwise, and
// where the path is too long for one call (ENAMETOOLONG), one level at a
// time, each directory on the way opened with O_NOFOLLOW | O_DIRECTORY in
// the one before. `flags` are those of the last name's open. The
// descriptor, or -1 with errno.
int OpenBeneath(int rootFd, const std::string& way, int flags, bool beneath);

// Opens the entry `host` of the directory open as `dirFd`, without
// following a link and without blocking. A name that no longer leads to a
// regular file: kEntryChanged.
Status OpenInDirectory(int dirFd, const std::string& host, int access, UniqueFd& out);

// Opens the regular file that a lookup saw (`seen`) by its name in the
// directory open as `dirFd`, without following a link and without
// blocking, and checks that it is still that file (device and inode).
Status OpenSame(int dirFd, const std::string& host, const Facts& seen, int access, UniqueFd& out);

// Gives the regular file that a lookup saw (`seen`), the entry `host` of
// the directory open as `dirFd`, the mode `mode`, by its name there and
// without following a link (fchmodat with AT_SYMLINK_NOFOLLOW: the C
// library makes it one fchmodat2 call on Linux 6.6 and later where it knows
// that call, else an O_PATH open of the name and a change through
// /proc/self/fd). Where that says ENOTSUP (no fchmodat2, and a sandbox or
// chroot without /proc), through a descriptor of the very file, opened for
// reading.
Status ChangeModeInDirectory(int dirFd, const std::string& host, const Facts& seen, mode_t mode);

}  // namespace nv
