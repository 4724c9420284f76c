/*
 * Wraps the system calls that look at, list, open and re-mode entries relative to an open
 * directory descriptor. Failures mostly come back as a Status built from errno, while OpenBeneath
 * hands back a raw descriptor. The device and inode that StatEntry stores in Facts are what
 * OpenSame later compares, and ChangeModeInDirectory falls back on OpenSame when changing by name
 * is unsupported.
 */
#include "platform/host/host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/dos_name.h"

namespace nv {

Status StatEntry(int dirFd, const char* name, dev_t dirDev, Facts& out) {
  struct statx sx {};
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0) {
    return Status::FromErrno(errno);
  }
  out.mode = sx.stx_mode;
  out.size = static_cast<int64_t>(sx.stx_size);
  out.mtime = static_cast<time_t>(sx.stx_mtime.tv_sec);
  out.nlink = sx.stx_nlink;
  out.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out.ino = static_cast<ino_t>(sx.stx_ino);
  // A clear attribute bit means "no" only if the mask marks it as reported; otherwise the devices
  // decide.
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
    out.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  } else {
    out.mountRoot = out.dev != dirDev;
  }
  return dos_error::kOk;
}

Status ReadEntries(int dirFd, bool atStart, Listing& out) {
  out = Listing{};
  if (!atStart && ::lseek(dirFd, 0, SEEK_SET) < 0) return Status::FromErrno(errno);
  // Records are read in place, so the buffer needs the alignment of dirent64's 64-bit fields.
  alignas(8) char buf[32768];
  for (;;) {
    ssize_t n = ::getdents64(dirFd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno);
    }
    if (n == 0) return dos_error::kOk;
    for (ssize_t off = 0; off < n;) {
      const auto* de = reinterpret_cast<const struct dirent64*>(buf + off);
      // Advance before the dot test: its `continue` would otherwise meet the same record forever.
      off += de->d_reclen;
      if (IsDotName(de->d_name)) continue;
      // The offset is taken before the name is appended: "a" then "bc" gives offsets 0 and 2, with
      // 5 bytes stored.
      out.offsets.push_back(static_cast<uint32_t>(out.bytes.size()));
      out.bytes.append(de->d_name);
      out.bytes.push_back('\0');
      out.types.push_back(de->d_type);
    }
  }
}

bool ProbeBeneathOpens(int rootFd) {
  // Zeroed because openat2 rejects a nonzero mode when nothing is created.
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, rootFd, ".", &how, sizeof how));
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int OpenBeneath(int rootFd, const std::string& way, int flags, bool beneath) {
  if (beneath) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, rootFd, way.c_str(), &how, sizeof how));
    // Other errors are final, so a path refused for a link is not tried again level by level.
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  }
  int at = rootFd;
  UniqueFd level;
  size_t start = 0;
  for (;;) {
    const size_t slash = way.find('/', start);
    const std::string name = way.substr(start, slash == std::string::npos ? slash : slash - start);
    // For "a/b/c", a and b are opened as O_PATH steps and only c gets the caller's flags.
    if (slash == std::string::npos) return ::openat(at, name.c_str(), flags | O_NOFOLLOW);
    UniqueFd next(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return -1;
    // `level` owns the directory `at` refers to; rootFd stays the caller's.
    level = std::move(next);
    at = level.get();
    start = slash + 1;
  }
}

Status OpenInDirectory(int dirFd, const std::string& host, int access, UniqueFd& out) {
  int fd = ::openat(dirFd, host.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP || err == ENOENT || err == ENXIO) return dos_error::kEntryChanged;
    return Status::FromErrno(err);
  }
  out = UniqueFd(fd);
  return dos_error::kOk;
}

Status OpenSame(int dirFd, const std::string& host, const Facts& seen, int access, UniqueFd& out) {
  UniqueFd fd(::openat(dirFd, host.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    return errno == ELOOP ? dos_error::kAccessDenied : Status::FromErrno(errno);
  }
  struct stat now {};
  if (::fstat(fd.get(), &now) != 0) return Status::FromErrno(errno);
  // Checked on the open descriptor, so renaming the entry afterwards cannot change which file was
  // compared. On a mismatch `out` stays untouched.
  if (!S_ISREG(now.st_mode) || now.st_dev != seen.dev || now.st_ino != seen.ino) {
    return dos_error::kAccessDenied;
  }
  out = std::move(fd);
  return dos_error::kOk;
}

Status ChangeModeInDirectory(int dirFd, const std::string& host, const Facts& seen, mode_t mode) {
  if (::fchmodat(dirFd, host.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return dos_error::kOk;
  // A link can also end here; OpenSame then refuses it with kAccessDenied.
  if (errno != ENOTSUP && errno != EOPNOTSUPP) return Status::FromErrno(errno);
  UniqueFd file;
  // Reading suffices: fchmod depends on ownership, not on write access, so a read-only file can be
  // made writable.
  if (Status rc = OpenSame(dirFd, host, seen, O_RDONLY, file); rc != 0) return rc;
  if (::fchmod(file.get(), mode) != 0) return Status::FromErrno(errno);
  return dos_error::kOk;
}

}  // namespace nv
