#include "platform/host/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "dos/date_time.h"
#include "platform/disk/fd_handles.h"
#include "platform/host/host_block_handle.h"
#include "platform/host/host_names.h"
#include "platform/posix/unique_fd.h"

namespace nv {

namespace {

using Fd = UniqueFd;

constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsOwnerReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

DriveEntry EntryOf(const std::string& dosName, const std::string& hostName, const struct stat& st) {
  DriveEntry e;
  e.name = dosName;
  if (S_ISDIR(st.st_mode)) {
    e.attr = dos_attr::kDirectory;
  } else {
    e.attr = dos_attr::kArchive;
    if (S_ISREG(st.st_mode)) e.size = static_cast<int64_t>(st.st_size);
  }
  if (IsOwnerReadOnly(st) && !S_ISLNK(st.st_mode)) e.attr |= dos_attr::kReadOnly;
  if (!hostName.empty() && hostName.front() == '.') e.attr |= dos_attr::kHidden;
  e.dateTime = PackDosDateTime(st.st_mtime);
  return e;
}

// The entries of a host directory, "." and ".." left out.
int ReadHostNames(int dirFd, std::vector<std::string>& names) {
  int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return DosErrorFromErrno(err);
  }
  names.clear();
  int rc = dos_error::kOk;
  for (;;) {
    errno = 0;
    struct dirent* de = ::readdir(d);
    if (!de) {
      if (errno != 0) rc = DosErrorFromErrno(errno);
      break;
    }
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
    names.emplace_back(de->d_name);
  }
  ::closedir(d);
  return rc;
}

// A directory read once; entry i is still there while the same host entry
// (device and inode) stands under its host name.
class HostSnapshot : public DirSnapshot {
 public:
  explicit HostSnapshot(Fd dir) : dir_(std::move(dir)) {}

  struct Seen {
    std::string host;  // empty for "." and ".."
    dev_t dev = 0;
    ino_t ino = 0;
  };
  std::vector<Seen> seen;

  bool StillPresent(size_t i) override {
    if (i >= seen.size()) return false;
    if (seen[i].host.empty()) return true;
    struct stat st {};
    if (::fstatat(dir_.get(), seen[i].host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return st.st_dev == seen[i].dev && st.st_ino == seen[i].ino;
  }

  std::string SourceName(size_t i) override { return i < seen.size() ? seen[i].host : ""; }

 private:
  Fd dir_;
};

// Reading such an entry as text: it is empty.
class EmptyTextHandle : public TextHandle {
 public:
  int Read(uint8_t*, size_t, size_t& got) override {
    got = 0;
    return dos_error::kOk;
  }
  int Write(const char*, size_t, size_t& written) override {
    written = 0;
    return dos_error::kAccessDenied;
  }
  int Flush() override { return dos_error::kOk; }
  int Close() override { return dos_error::kOk; }
};

class HostDrive : public Drive {
 public:
  HostDrive(Fd root, std::string hostDir) : root_(std::move(root)), hostDir_(std::move(hostDir)) {}

  int OpenSnapshot(const DosPath& dir, std::unique_ptr<DirSnapshot>& out) override {
    Fd fd;
    int rc = OpenDir(dir, dir.size(), fd);
    if (rc != 0) return rc;
    HostNameTable* table = nullptr;
    std::vector<std::string> names;
    rc = Refresh(fd.get(), table, &names);
    if (rc != 0) return rc;

    struct Item {
      DriveEntry entry;
      HostSnapshot::Seen seen;
    };
    std::vector<Item> items;
    items.reserve(names.size());
    for (const std::string& host : names) {
      struct stat st {};
      if (::fstatat(fd.get(), host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const std::string* dos = table->DosOf(host);
      if (!dos) continue;
      items.push_back({EntryOf(*dos, host, st), {host, st.st_dev, st.st_ino}});
    }
    std::sort(items.begin(), items.end(),
              [](const Item& a, const Item& b) { return a.entry.name < b.entry.name; });

    auto snap = std::make_unique<HostSnapshot>(Fd(::dup(fd.get())));
    if (!dir.empty()) {
      for (const char* dot : {".", ".."}) {
        struct stat st {};
        if (::fstatat(fd.get(), dot, &st, AT_SYMLINK_NOFOLLOW) != 0) return DosErrorFromErrno(errno);
        snap->entries.push_back(EntryOf(dot, "", st));
        snap->seen.push_back({});
      }
    }
    for (Item& item : items) {
      snap->entries.push_back(std::move(item.entry));
      snap->seen.push_back(std::move(item.seen));
    }
    out = std::move(snap);
    return dos_error::kOk;
  }

  int Stat(const DosPath& path, DriveEntry& out) override {
    if (path.empty()) return dos_error::kPathNotFound;
    Fd dir;
    std::string host;
    struct stat st {};
    int rc = Locate(path, dir, host, st);
    if (rc != 0) return rc;
    out = EntryOf(path.back(), host, st);
    return dos_error::kOk;
  }

  int SetAttributes(const DosPath& path, uint8_t attr) override {
    if (path.empty()) return dos_error::kPathNotFound;
    Fd dir;
    std::string host;
    struct stat st {};
    int rc = Locate(path, dir, host, st);
    if (rc != 0) return rc;
    if (!S_ISREG(st.st_mode)) return dos_error::kOk;
    mode_t mode = st.st_mode & 07777;
    mode_t want = (attr & dos_attr::kReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (want == mode) return dos_error::kOk;
    // The mode belongs to every name of a hard-linked file: remember it, so
    // that erasing this name can give the other names their mode back.
    if (st.st_nlink > 1) sharedModes_.emplace(DirKey{st.st_dev, st.st_ino}, mode);
    if (::fchmodat(dir.get(), host.c_str(), want, AT_SYMLINK_NOFOLLOW) == 0) return dos_error::kOk;
    if (errno != ENOTSUP && errno != EOPNOTSUPP) return DosErrorFromErrno(errno);
    // Without a no-follow chmod: change it through a descriptor of the very
    // file the lookup saw.
    Fd file;
    rc = OpenSame(dir.get(), host, st, O_RDONLY, file);
    if (rc != 0) return rc;
    if (::fchmod(file.get(), want) != 0) return DosErrorFromErrno(errno);
    return dos_error::kOk;
  }

  int OpenBlock(const DosPath& path, bool forWriting, std::unique_ptr<BlockHandle>& out) override {
    if (path.empty()) return dos_error::kAccessDenied;
    Fd dir;
    std::string host;
    struct stat st {};
    int rc = Locate(path, dir, host, st);
    if (rc != 0) return rc;
    if (S_ISDIR(st.st_mode)) return dos_error::kAccessDenied;
    if (!S_ISREG(st.st_mode)) {
      out = std::make_unique<InertBlockHandle>();
      return dos_error::kOk;
    }
    if (forWriting && IsOwnerReadOnly(st)) return dos_error::kAccessDenied;
    Fd file;
    rc = OpenSame(dir.get(), host, st, forWriting ? O_RDWR : O_RDONLY, file);
    if (rc != 0) return rc;
    out = std::make_unique<HostBlockHandle>(std::move(file), forWriting);
    return dos_error::kOk;
  }

  int OpenTextForReading(const DosPath& path, std::unique_ptr<TextHandle>& out) override {
    if (path.empty()) return dos_error::kAccessDenied;
    Fd dir;
    std::string host;
    struct stat st {};
    int rc = Locate(path, dir, host, st);
    if (rc != 0) return rc;
    if (S_ISDIR(st.st_mode)) return dos_error::kAccessDenied;
    if (!S_ISREG(st.st_mode)) {
      out = std::make_unique<EmptyTextHandle>();
      return dos_error::kOk;
    }
    Fd file;
    rc = OpenSame(dir.get(), host, st, O_RDONLY, file);
    if (rc != 0) return rc;
    out = std::make_unique<FdTextHandle>(file.release(), true);
    return dos_error::kOk;
  }

  int CreateText(const DosPath& path, std::unique_ptr<TextHandle>& out) override {
    if (path.empty()) return dos_error::kAccessDenied;
    Fd dir;
    int rc = OpenDir(path, path.size() - 1, dir);
    if (rc != 0) return rc;
    HostNameTable* table = nullptr;
    std::string host;
    rc = HostNameOf(dir.get(), path.back(), table, host);
    if (rc == dos_error::kFileNotFound) {
      // A new entry under the DOS name itself.
      int fd = ::openat(dir.get(), path.back().c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) return DosErrorFromErrno(errno);
      table->AddCreated(path.back(), path.back());
      out = std::make_unique<FdTextHandle>(fd, true);
      return dos_error::kOk;
    }
    if (rc != 0) return rc;
    struct stat st {};
    if (::fstatat(dir.get(), host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return DosErrorFromErrno(errno);
      // Gone since it was named: made again under the same host name.
      int fd = ::openat(dir.get(), host.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) return DosErrorFromErrno(errno);
      out = std::make_unique<FdTextHandle>(fd, true);
      return dos_error::kOk;
    }
    // Links and special files are never written; a read-only file neither.
    if (!S_ISREG(st.st_mode) || IsOwnerReadOnly(st)) return dos_error::kAccessDenied;
    Fd file;
    rc = OpenSame(dir.get(), host, st, O_WRONLY, file);
    if (rc != 0) return rc;
    if (::ftruncate(file.get(), 0) != 0) return DosErrorFromErrno(errno);
    out = std::make_unique<FdTextHandle>(file.release(), true);
    return dos_error::kOk;
  }

  // The name stays in the host file system's directory blocks either way.
  int EraseFile(const DosPath& path, EraseName) override {
    if (path.empty()) return dos_error::kAccessDenied;
    Fd dir;
    std::string host;
    struct stat st {};
    int rc = Locate(path, dir, host, st);
    if (rc != 0) return rc;
    if (S_ISDIR(st.st_mode)) return dos_error::kAccessDenied;
    if (S_ISREG(st.st_mode) && IsOwnerReadOnly(st)) return dos_error::kAccessDenied;
    // A file whose read-only bit this run cleared keeps other names: they
    // get the mode back once this name is gone.
    Fd other;
    auto shared = sharedModes_.find(DirKey{st.st_dev, st.st_ino});
    if (shared != sharedModes_.end() && S_ISREG(st.st_mode) && st.st_nlink > 1) {
      OpenSame(dir.get(), host, st, O_RDONLY, other);
    }
    // A link or special file: the entry itself goes, never what it names.
    if (::unlinkat(dir.get(), host.c_str(), 0) != 0) return DosErrorFromErrno(errno);
    if (shared != sharedModes_.end()) {
      if (other.get() >= 0) ::fchmod(other.get(), shared->second);
      sharedModes_.erase(shared);
    }
    return dos_error::kOk;
  }

  int RemoveDirectory(const DosPath& path, EraseName) override {
    if (path.empty()) return dos_error::kCurrentDirectory;
    Fd dir;
    std::string host;
    struct stat st {};
    int rc = Locate(path, dir, host, st);
    if (rc == dos_error::kFileNotFound) return dos_error::kPathNotFound;
    if (rc != 0) return rc;
    if (!S_ISDIR(st.st_mode)) return dos_error::kAccessDenied;
    if (::unlinkat(dir.get(), host.c_str(), AT_REMOVEDIR) != 0) {
      return errno == ENOENT ? dos_error::kPathNotFound : DosErrorFromErrno(errno);
    }
    return dos_error::kOk;
  }

  std::optional<EntryIdentity> Identify(const DosPath& path) override {
    struct stat st {};
    if (path.empty()) {
      if (::fstat(root_.get(), &st) != 0) return std::nullopt;
    } else {
      Fd dir;
      std::string host;
      if (Locate(path, dir, host, st) != 0) return std::nullopt;
    }
    return EntryIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }

  std::string Describe() const override { return hostDir_; }

 private:
  using DirKey = std::pair<dev_t, ino_t>;

  // The name table of the directory open as `dirFd`, read afresh: every
  // entry that has no DOS name yet gets one. `names` receives the entries.
  int Refresh(int dirFd, HostNameTable*& table, std::vector<std::string>* names = nullptr) {
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) return DosErrorFromErrno(errno);
    table = &tables_[DirKey{st.st_dev, st.st_ino}];
    std::vector<std::string> local;
    std::vector<std::string>& current = names ? *names : local;
    int rc = ReadHostNames(dirFd, current);
    if (rc != 0) return rc;
    table->Assign(current);
    return dos_error::kOk;
  }

  // The host name behind a DOS name in the directory open as `dirFd`. A name
  // not known yet makes the directory be read again (new entries get names,
  // known ones keep theirs); 2 when it still names nothing.
  int HostNameOf(int dirFd, const std::string& dosName, HostNameTable*& table, std::string& host) {
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) return DosErrorFromErrno(errno);
    auto it = tables_.find(DirKey{st.st_dev, st.st_ino});
    if (it != tables_.end()) {
      table = &it->second;
      if (const std::string* known = table->HostOf(dosName)) {
        host = *known;
        return dos_error::kOk;
      }
    }
    int rc = Refresh(dirFd, table);
    if (rc != 0) return rc;
    const std::string* known = table->HostOf(dosName);
    if (!known) return dos_error::kFileNotFound;
    host = *known;
    return dos_error::kOk;
  }

  // Opens the directory of the first `depth` components of `path`, one
  // component at a time from the root, never following a link.
  int OpenDir(const DosPath& path, size_t depth, Fd& out) {
    Fd cur(::openat(root_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cur.get() < 0) return DosErrorFromErrno(errno);
    for (size_t i = 0; i < depth; ++i) {
      HostNameTable* table = nullptr;
      std::string host;
      int rc = HostNameOf(cur.get(), path[i], table, host);
      if (rc == dos_error::kFileNotFound) return dos_error::kPathNotFound;
      if (rc != 0) return rc;
      Fd next(::openat(cur.get(), host.c_str(), kDirOpenFlags));
      if (next.get() < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR || err == ELOOP) return dos_error::kPathNotFound;
        return DosErrorFromErrno(err);
      }
      cur = std::move(next);
    }
    out = std::move(cur);
    return dos_error::kOk;
  }

  // The parent directory, host name and status (not following a link) of
  // the entry that `path` (not the root) names.
  int Locate(const DosPath& path, Fd& dir, std::string& host, struct stat& st) {
    int rc = OpenDir(path, path.size() - 1, dir);
    if (rc != 0) return rc;
    HostNameTable* table = nullptr;
    rc = HostNameOf(dir.get(), path.back(), table, host);
    if (rc != 0) return rc;
    if (::fstatat(dir.get(), host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return DosErrorFromErrno(errno);
    }
    return dos_error::kOk;
  }

  // Opens the regular file that a lookup saw, without following a link and
  // without blocking, and checks that it is still the same file.
  static int OpenSame(int dirFd, const std::string& host, const struct stat& seen, int access,
                      Fd& out) {
    Fd fd(::openat(dirFd, host.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
      return errno == ELOOP ? dos_error::kAccessDenied : DosErrorFromErrno(errno);
    }
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return DosErrorFromErrno(errno);
    if (!S_ISREG(now.st_mode) || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
      return dos_error::kAccessDenied;
    }
    out = std::move(fd);
    return dos_error::kOk;
  }

  Fd root_;
  std::string hostDir_;
  std::map<DirKey, HostNameTable> tables_;
  // Modes of hard-linked files before SetAttributes changed them.
  std::map<DirKey, mode_t> sharedModes_;
};

}  // namespace

std::unique_ptr<Drive> OpenHostDrive(const std::string& hostDir, std::string& error) {
  Fd root(::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    error = hostDir + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<HostDrive>(std::move(root), hostDir);
}

}  // namespace nv
