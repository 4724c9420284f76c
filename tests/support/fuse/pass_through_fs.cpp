// A FUSE file system that shows the tree of a source directory at its
// mount point and passes every call through to the files below: what is
// written through it goes to the source directory's file system, which
// decides where the bytes land. It stands for a layer (a user-space file
// system, an overlay) that keeps its data in another file system and shows
// nothing of where that one puts it.
//
//   pass_through_fs SOURCE_DIR MOUNTPOINT [FUSE OPTIONS]
//
// Each path is taken relative to SOURCE_DIR, one name at a time, and no
// symbolic link and no ".." is followed on the way, so nothing outside the
// source directory is reached through it.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int source = -1;  // the source directory, opened once

// Opens the directory that holds the last name of `path` ("/A/B/C" gives
// the descriptor of A/B and "C"), walking one name at a time without
// following links. The root's parent is the source directory itself, with
// "." as the name. Returns -errno.
int OpenParent(const char* path, std::string& name) {
  if (!path) return -ENOENT;  // an unlinked file, asked without its descriptor
  if (path[0] != '/') return -EINVAL;
  std::vector<std::string> names;
  std::string part;
  for (const char* p = path + 1;; ++p) {
    if (*p == '/' || *p == '\0') {
      if (part == "..") return -EACCES;
      if (!part.empty() && part != ".") names.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  name = names.empty() ? "." : names.back();
  int dir = ::dup(source);
  if (dir < 0) return -errno;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const int next = ::openat(dir, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(dir);
    if (next < 0) return -err;
    dir = next;
  }
  return dir;
}

// Runs `call(dir, name)` on the parent of `path`; -errno when it fails.
template <typename Call>
int AtParent(const char* path, Call call) {
  std::string name;
  const int dir = OpenParent(path, name);
  if (dir < 0) return dir;
  const int got = call(dir, name.c_str());
  const int err = errno;
  ::close(dir);
  return got < 0 ? -err : got;
}

// The descriptor a call was opened with, or the file opened by its path.
template <typename Call>
int WithFile(const char* path, struct fuse_file_info* fi, int flags, Call call) {
  if (fi) {
    const int got = call(static_cast<int>(fi->fh));
    return got < 0 ? -errno : got;
  }
  const int fd = AtParent(path, [flags](int dir, const char* name) {
    return ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) return fd;
  const int got = call(fd);
  const int err = errno;
  ::close(fd);
  return got < 0 ? -err : got;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  if (fi) return ::fstat(static_cast<int>(fi->fh), st) == 0 ? 0 : -errno;
  return AtParent(path, [st](int dir, const char* name) {
    return ::fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW);
  });
}

int ReadLink(const char* path, char* buf, size_t size) {
  if (size == 0) return -EINVAL;
  const int n = AtParent(path, [buf, size](int dir, const char* name) {
    return static_cast<int>(::readlinkat(dir, name, buf, size - 1));
  });
  if (n < 0) return n;
  buf[n] = '\0';
  return 0;
}

int OpenDir(const char* path, struct fuse_file_info* fi) {
  const int fd = AtParent(path, [](int dir, const char* name) {
    return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) return fd;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return -ENOMEM;
  }
  fi->fh = reinterpret_cast<uint64_t>(d);
  return 0;
}

// The whole directory in one call: the offsets given to `fill` are 0, so
// the library asks once and keeps the entries.
int ReadDir(const char*, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info* fi,
            enum fuse_readdir_flags) {
  DIR* d = reinterpret_cast<DIR*>(fi->fh);
  ::rewinddir(d);
  while (struct dirent* de = ::readdir(d)) {
    struct stat st {};
    st.st_ino = de->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(de->d_type));
    if (fill(buf, de->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}

int ReleaseDir(const char*, struct fuse_file_info* fi) {
  ::closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

// Direct I/O is the kernel's business above; below, the pass-through's own
// buffers need not suit it, so the files are opened without it.
int Open(const char* path, struct fuse_file_info* fi) {
  const int flags = fi->flags & ~O_DIRECT;
  const int fd = AtParent(path, [flags](int dir, const char* name) {
    return ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) return fd;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  const int flags = (fi->flags & ~O_DIRECT) | O_CREAT;
  const int fd = AtParent(path, [flags, mode](int dir, const char* name) {
    return ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  });
  if (fd < 0) return fd;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  return WithFile(path, fi, O_WRONLY, [size](int fd) { return ::ftruncate(fd, size); });
}

int Fsync(const char*, int dataOnly, struct fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  return (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : -errno;
}

int Release(const char*, struct fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int Unlink(const char* path) {
  return AtParent(path, [](int dir, const char* name) { return ::unlinkat(dir, name, 0); });
}

int RmDir(const char* path) {
  return AtParent(path,
                  [](int dir, const char* name) { return ::unlinkat(dir, name, AT_REMOVEDIR); });
}

int MkDir(const char* path, mode_t mode) {
  return AtParent(path, [mode](int dir, const char* name) { return ::mkdirat(dir, name, mode); });
}

int Rename(const char* from, const char* to, unsigned int flags) {
  std::string fromName;
  const int fromDir = OpenParent(from, fromName);
  if (fromDir < 0) return fromDir;
  const int got = AtParent(to, [&](int toDir, const char* toName) {
    return ::renameat2(fromDir, fromName.c_str(), toDir, toName, flags);
  });
  ::close(fromDir);
  return got;
}

int Chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (fi) return ::fchmod(static_cast<int>(fi->fh), mode) == 0 ? 0 : -errno;
  return AtParent(path,
                  [mode](int dir, const char* name) { return ::fchmodat(dir, name, mode, 0); });
}

int Utimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
  if (fi) return ::futimens(static_cast<int>(fi->fh), times) == 0 ? 0 : -errno;
  return AtParent(path, [times](int dir, const char* name) {
    return ::utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW);
  });
}

int StatFs(const char*, struct statvfs* st) { return ::fstatvfs(source, st) == 0 ? 0 : -errno; }

// The inode numbers below are the ones the kernel shows, and an unlinked
// file is gone at once, not renamed to a hidden name while it is open.
void* Init(struct fuse_conn_info*, struct fuse_config* cfg) {
  cfg->use_ino = 1;
  cfg->hard_remove = 1;
  cfg->nullpath_ok = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR MOUNTPOINT [FUSE OPTIONS]\n", argv[0]);
    return 2;
  }
  source = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (source < 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 2;
  }
  struct fuse_operations ops {};
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.releasedir = ReleaseDir;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.truncate = Truncate;
  ops.fsync = Fsync;
  ops.release = Release;
  ops.unlink = Unlink;
  ops.rmdir = RmDir;
  ops.mkdir = MkDir;
  ops.rename = Rename;
  ops.chmod = Chmod;
  ops.utimens = Utimens;
  ops.statfs = StatFs;
  ops.init = Init;
  // Single-threaded and in the foreground, so the test that starts it owns
  // it.
  std::vector<char*> args{argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s")};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
