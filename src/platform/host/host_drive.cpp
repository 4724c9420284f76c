#include "platform/host/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "dos/date_time.h"
#include "platform/disk/fd_text_handle.h"
#include "platform/host/host_block_handle.h"
#include "platform/host/host_names.h"
#include "platform/posix/unique_fd.h"

namespace nv {

namespace {

using Fd = UniqueFd;

constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsOwnerReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

// What the drive needs to know of one host entry, from one statx call.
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
// mount when the kernel says so, or, where it cannot, when its device is
// not the directory's.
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
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
    out.mountRoot = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  } else {
    out.mountRoot = out.dev != dirDev;
  }
  return dos_error::kOk;
}

DriveEntry EntryOf(std::string_view dosName, std::string_view hostName, const Facts& f,
                   DosStampPacker& stamps) {
  DriveEntry e;
  e.name = dosName;
  if (S_ISDIR(f.mode)) {
    e.attr = dos_attr::kDirectory;
  } else {
    e.attr = dos_attr::kArchive;
    if (S_ISREG(f.mode)) e.size = f.size;
  }
  if (IsOwnerReadOnly(f.mode) && !S_ISLNK(f.mode)) e.attr |= dos_attr::kReadOnly;
  if (!hostName.empty() && hostName.front() == '.') e.attr |= dos_attr::kHidden;
  e.dateTime = stamps.Pack(f.mtime);
  e.mountPoint = f.mountRoot;
  return e;
}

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
Status ReadEntries(int dirFd, bool atStart, Listing& out) {
  out = Listing{};
  if (!atStart && ::lseek(dirFd, 0, SEEK_SET) < 0) return Status::FromErrno(errno);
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
      off += de->d_reclen;
      if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
      out.offsets.push_back(static_cast<uint32_t>(out.bytes.size()));
      out.bytes.append(de->d_name);
      out.bytes.push_back('\0');
      out.types.push_back(de->d_type);
    }
  }
}

// Reading such an entry as text: it is empty.
class EmptyTextHandle : public TextHandle {
 public:
  Status Read(uint8_t*, size_t, size_t& got) override {
    got = 0;
    return dos_error::kOk;
  }
  Status Write(const char*, size_t, size_t& written) override {
    written = 0;
    return dos_error::kAccessDenied;
  }
  Status Flush() override { return dos_error::kOk; }
  Status Close() override { return dos_error::kOk; }
};

// The name table of one directory, and whether the walk has left it.
struct DirNames : HostNameTable {
  bool left = false;
};

// A directory the drive holds open: its DOS name and host name in its
// parent, its descriptor, its identity and the name table of its entries.
struct HeldDir {
  std::string dos;   // empty for the root
  std::string host;  // empty for the root
  std::string way;   // the host names from the root to it, joined by "/"; empty for the root
  Fd fd;
  dev_t dev = 0;
  ino_t ino = 0;
  std::shared_ptr<DirNames> table;
  bool read = false;  // its entries have been read through fd
};
using HeldPtr = std::shared_ptr<HeldDir>;

// An entry found: its directory, host name and what one status call said.
struct Found {
  HeldPtr dir;
  std::string host;
  uint32_t slot = 0;  // in the directory's name table
  Facts facts;
};

// Where a search found a host entry, and what its status call read then.
// The device, inode and link count are the entry the calls that follow act
// on; the rest of the facts are used only while the place is current.
const char kHostPlaceMaker = 'h';
struct HostPlace : EntryPlace {
  HostPlace() : EntryPlace(&kHostPlaceMaker) {}
  Found found;
};

// `place` as a host place; null when it is none.
HostPlace* HostPlaceOf(EntryPlace* place) {
  return place && place->Maker() == &kHostPlaceMaker ? static_cast<HostPlace*>(place) : nullptr;
}

// A directory read once: the host and DOS names of its entries in DOS name
// order, with the bits a search filters on. The rest of an entry (size,
// date, read-only, identity) is read when a search reaches it, in the one
// status call that also tells whether it is still there.
class HostSnapshot : public DirSnapshot {
 public:
  // An entry: its slot in the directory's name table, or one of the two
  // below for "." and "..".
  static constexpr uint32_t kDot = HostNameTable::kNone - 1;
  static constexpr uint32_t kDotDot = HostNameTable::kNone - 2;
  struct Item {
    uint32_t slot;
    uint8_t attr;
  };

  explicit HostSnapshot(HeldPtr dir) : dir_(std::move(dir)) {}

  std::vector<Item> items;

  size_t Count() const override { return items.size(); }
  std::string_view NameAt(size_t i) const override {
    uint32_t slot = items[i].slot;
    if (slot == kDot) return ".";
    if (slot == kDotDot) return "..";
    return dir_->table->DosAt(slot);
  }
  uint8_t AttrAt(size_t i) const override { return items[i].attr; }
  bool Fetch(size_t i, DriveEntry& out, EntryPlacePtr& place) override;
  std::string SourceName(size_t i) override {
    uint32_t slot = items[i].slot;
    return slot == kDot || slot == kDotDot ? "" : dir_->table->HostAt(slot);
  }

 private:
  HeldPtr dir_;
  DosStampPacker stamps_;
};

class HostDrive : public Drive {
 public:
  HostDrive(Fd root, std::string hostDir) : hostDir_(std::move(hostDir)) {
    auto held = std::make_shared<HeldDir>();
    held->fd = std::move(root);
    struct stat st {};
    if (::fstat(held->fd.get(), &st) == 0) {
      held->dev = st.st_dev;
      held->ino = st.st_ino;
    }
    held->table = TableOf(held->dev, held->ino);
    chain_.push_back(std::move(held));
  }

  // The held chain reaches a directory by its names; a place adds nothing.
  Status OpenSnapshot(const DosPath& dir, std::unique_ptr<DirSnapshot>& out,
                      EntryPlace*) override {
    HeldPtr held;
    Status rc = Enter(dir, held);
    if (rc != 0) return rc;
    // A directory that may be listed but not searched (read without execute
    // permission) names entries none of which can be looked at: it cannot
    // be read, rather than seeming empty.
    if (::faccessat(held->fd.get(), ".", X_OK, AT_EACCESS) != 0 && errno == EACCES)
      return dos_error::kAccessDenied;
    Listing listing;
    rc = Refresh(*held, &listing);
    if (rc != 0) return rc;

    auto snap = std::make_unique<HostSnapshot>(held);
    snap->items.reserve(listing.size() + 2);
    if (!dir.empty()) {
      snap->items.push_back({HostSnapshot::kDot, dos_attr::kDirectory});
      snap->items.push_back({HostSnapshot::kDotDot, dos_attr::kDirectory});
    }
    size_t first = snap->items.size();
    const HostNameTable& table = *held->table;
    for (size_t i = 0; i < listing.size(); ++i) {
      const char* name = listing.NameAt(i);
      uint32_t slot = table.SlotOfHost(name);
      if (slot == HostNameTable::kNone) continue;
      bool isDir = listing.types[i] == DT_DIR;
      if (listing.types[i] == DT_UNKNOWN) {
        Facts f;
        if (StatEntry(held->fd.get(), name, held->dev, f) != 0) continue;
        isDir = S_ISDIR(f.mode);
      }
      uint8_t attr = isDir ? dos_attr::kDirectory : dos_attr::kArchive;
      if (name[0] == '.') attr |= dos_attr::kHidden;
      snap->items.push_back({slot, attr});
    }
    listing = Listing{};
    std::sort(snap->items.begin() + static_cast<std::ptrdiff_t>(first), snap->items.end(),
              [&table](const HostSnapshot::Item& a, const HostSnapshot::Item& b) {
                return std::memcmp(table.DosKeyAt(a.slot), table.DosKeyAt(b.slot),
                                   HostNameTable::kDosKeyBytes) < 0;
              });
    out = std::move(snap);
    return dos_error::kOk;
  }

  Status Stat(const DosPath& path, DriveEntry& out, EntryPlace* place,
              EntryPlacePtr* made) override {
    Found f;
    Status rc = Find(path, place, f);
    if (rc != 0) return rc;
    out = EntryOf(path.back(), f.host, f.facts, stamps_);
    // A lookup by name makes the place of the entry the calls that follow
    // act on; what it read is read again by each of them.
    if (!place && made) {
      auto found = std::make_shared<HostPlace>();
      found->found = std::move(f);
      found->current = false;
      *made = std::move(found);
    }
    return dos_error::kOk;
  }

  std::string NameOnMedium(const DosPath& path, EntryPlace* place) override {
    Found f;
    return path.empty() || Find(path, place, f) != 0 ? std::string() : f.host;
  }

  Status SetAttributes(const DosPath& path, uint8_t attr, EntryPlace* place) override {
    // Called after a question: what the search saw may be old by now, so
    // the entry is looked up again and checked from the root.
    Found f;
    Status rc = LookUp(path, f);
    if (rc != 0) return rc;
    if (Status changed = StillTheOneFound(place, f.facts); changed != 0) return changed;
    std::string way;
    if (Status changed = StillWhereFound(f, way); changed != 0) return changed;
    if (!S_ISREG(f.facts.mode)) return dos_error::kOk;
    mode_t mode = f.facts.mode & 07777;
    mode_t want = (attr & dos_attr::kReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (want == mode) return dos_error::kOk;
    // The mode belongs to every name of a hard-linked file: remember it, so
    // that erasing this name can give the other names their mode back.
    if (f.facts.nlink > 1) sharedModes_.emplace(DirKey{f.facts.dev, f.facts.ino}, mode);
    if (place) place->current = false;
    int dirFd = f.dir->fd.get();
    const int atFd = way.empty() ? dirFd : RootFd();
    const char* name = way.empty() ? f.host.c_str() : way.c_str();
    if (::fchmodat(atFd, name, want, AT_SYMLINK_NOFOLLOW) == 0) return dos_error::kOk;
    if (errno != ENOTSUP && errno != EOPNOTSUPP) return Status::FromErrno(errno);
    // Without a no-follow chmod: change it through a descriptor of the very
    // file the lookup saw.
    Fd file;
    rc = OpenSame(dirFd, f.host, f.facts, O_RDONLY, file);
    if (rc != 0) return rc;
    if (::fchmod(file.get(), want) != 0) return Status::FromErrno(errno);
    return dos_error::kOk;
  }

  Status OpenBlock(const DosPath& path, bool forWriting, std::unique_ptr<BlockHandle>& out,
                   EntryPlace* place) override {
    Found f;
    if (Status rc = FindFileToOpen(path, place, f); rc != 0) return rc;
    if (!S_ISREG(f.facts.mode)) {
      out = std::make_unique<InertBlockHandle>();
      return dos_error::kOk;
    }
    if (Status changed = StillTheOneFound(place, f.facts); changed != 0) return changed;
    if (forWriting && IsOwnerReadOnly(f.facts.mode)) return dos_error::kAccessDenied;
    const long fsType = DirectoryFsType(f.dir->fd.get(), f.dir->dev, fsTypes_);
    // Where a write would only make a copy, the file is not opened for one:
    // the handle then says its data is out of reach, and nothing is written.
    const bool writable = forWriting && !WritesGoToACopy(fsType);
    Fd file;
    if (Status rc = OpenBeneath(f, writable ? O_RDWR : O_RDONLY, file); rc != 0) return rc;
    out = std::make_unique<HostBlockHandle>(std::move(file), writable, f.facts.dev, f.facts.ino,
                                            f.facts.nlink, fsType,
                                            DirectoryJournalsData(f.dir->dev, fsTypes_));
    return dos_error::kOk;
  }

  Status OpenTextForReading(const DosPath& path, std::unique_ptr<TextHandle>& out,
                            EntryPlace* place) override {
    Found f;
    if (Status rc = FindFileToOpen(path, place, f); rc != 0) return rc;
    // A link or special file reads as an empty text.
    Fd file;
    if (S_ISREG(f.facts.mode)) {
      Status rc = OpenSame(f.dir->fd.get(), f.host, f.facts, O_RDONLY, file);
      if (rc != 0) return rc;
      out = std::make_unique<FdTextHandle>(file.release(), true);
    } else {
      out = std::make_unique<EmptyTextHandle>();
    }
    return dos_error::kOk;
  }

  Status CreateText(const DosPath& path, std::unique_ptr<TextHandle>& out) override {
    if (path.empty()) return dos_error::kAccessDenied;
    Found f;
    Status rc = NameIn(path, f);
    if (rc == dos_error::kFileNotFound && f.dir) {
      // A new entry under the DOS name itself.
      int fd = ::openat(f.dir->fd.get(), path.back().c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) return Status::FromErrno(errno);
      f.dir->table->AddCreated(path.back(), path.back());
      out = std::make_unique<FdTextHandle>(fd, true);
      return dos_error::kOk;
    }
    if (rc != 0) return rc;
    const HeldPtr& dir = f.dir;
    const std::string& host = f.host;
    Facts facts;
    rc = StatEntry(dir->fd.get(), host.c_str(), dir->dev, facts);
    if (rc == dos_error::kFileNotFound) {
      // Gone since it was named: made again under the same host name.
      int fd = ::openat(dir->fd.get(), host.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) return Status::FromErrno(errno);
      out = std::make_unique<FdTextHandle>(fd, true);
      return dos_error::kOk;
    }
    if (rc != 0) return rc;
    // Links and special files are never written; a read-only file neither.
    if (!S_ISREG(facts.mode) || IsOwnerReadOnly(facts.mode)) return dos_error::kAccessDenied;
    Fd file;
    rc = OpenSame(dir->fd.get(), host, facts, O_WRONLY, file);
    if (rc != 0) return rc;
    if (::ftruncate(file.get(), 0) != 0) return Status::FromErrno(errno);
    out = std::make_unique<FdTextHandle>(file.release(), true);
    return dos_error::kOk;
  }

  // The name stays in the host file system's directory blocks either way.
  Status EraseFile(const DosPath& path, EraseName, EntryPlace* place) override {
    if (path.empty()) return dos_error::kAccessDenied;
    Found f;
    Status rc = Find(path, place, f);
    if (rc != 0) return rc;
    const Facts& st = f.facts;
    if (S_ISDIR(st.mode)) return dos_error::kAccessDenied;
    if (S_ISREG(st.mode) && IsOwnerReadOnly(st.mode)) return dos_error::kAccessDenied;
    if (place) place->current = false;
    // A file whose read-only bit this run cleared keeps other names: they
    // get the mode back once this name is gone.
    Fd other;
    auto shared = sharedModes_.find(DirKey{st.dev, st.ino});
    if (shared != sharedModes_.end() && S_ISREG(st.mode) && st.nlink > 1) {
      OpenSame(f.dir->fd.get(), f.host, st, O_RDONLY, other);
    }
    if (Status changed = StillTheOneFound(place, st, false); changed != 0) return changed;
    std::string way;
    if (Status changed = StillWhereFound(f, way); changed != 0) return changed;
    // A link or special file: the entry itself goes, never what it names.
    if (UnlinkFound(f, way, 0) != 0) return Status::FromErrno(errno);
    Forget(*f.dir, f.slot);
    if (shared != sharedModes_.end()) {
      if (other.get() >= 0) ::fchmod(other.get(), shared->second);
      sharedModes_.erase(shared);
    }
    return dos_error::kOk;
  }

  Status RemoveDirectory(const DosPath& path, EraseName, EntryPlace* place) override {
    if (path.empty()) return dos_error::kCurrentDirectory;
    Found f;
    Status rc = Find(path, place, f);
    if (rc == dos_error::kFileNotFound) return dos_error::kPathNotFound;
    if (rc != 0) return rc;
    if (!S_ISDIR(f.facts.mode)) return dos_error::kAccessDenied;
    if (place) place->current = false;
    std::string way;
    if (Status changed = StillWhereFound(f, way); changed != 0) return changed;
    if (UnlinkFound(f, way, AT_REMOVEDIR) != 0) {
      return errno == ENOENT ? dos_error::kPathNotFound : Status::FromErrno(errno);
    }
    // The directory is gone: never reached through a held descriptor again,
    // and its names with it.
    if (chain_.size() > path.size() && OnChain(path, path.size())) chain_.resize(path.size());
    tables_.erase(DirKey{f.facts.dev, f.facts.ino});
    Forget(*f.dir, f.slot);
    return dos_error::kOk;
  }

  std::optional<EntryIdentity> Identify(const DosPath& path, EntryPlace* place) override {
    if (path.empty()) {
      const HeldDir& root = *chain_.front();
      return EntryIdentity{static_cast<uint64_t>(root.dev), static_cast<uint64_t>(root.ino)};
    }
    Found f;
    if (Find(path, place, f) != 0) return std::nullopt;
    // Devices and inodes are the host's: one space for every host drive.
    return EntryIdentity{static_cast<uint64_t>(f.facts.dev), static_cast<uint64_t>(f.facts.ino), 0};
  }

  std::optional<EntryIdentity> IdentifyBeforeChange(const DosPath& path,
                                                    EntryPlace* place) override {
    Found f;
    std::string way;
    if (path.empty() || Find(path, place, f) != 0 || StillWhereFound(f, way) != 0)
      return std::nullopt;
    return EntryIdentity{static_cast<uint64_t>(f.facts.dev), static_cast<uint64_t>(f.facts.ino), 0};
  }

  std::string Describe() const override { return hostDir_; }

  // The held directories serve the common part of the path; the rest is
  // opened one directory at a time and not kept. A relative host directory
  // is shown from the current directory, which the program never changes.
  HostLocation Locate(const DosPath& path) override {
    HostLocation where{hostDir_, {}, '/'};
    if (!hostDir_.empty() && hostDir_.front() != '/') {
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) != nullptr) {
        where.root = hostDir_ == "." ? std::string(cwd) : std::string(cwd) + "/" + hostDir_;
      }
    }
    HeldPtr dir = chain_.front();
    bool found = true;
    for (size_t i = 0; i < path.size(); ++i) {
      std::string host;
      uint32_t slot = 0;
      if (found && (!dir || HostNameOf(*dir, path[i], host, slot) != 0)) found = false;
      where.names.push_back(found ? host : path[i]);
      if (found && i + 1 < path.size()) {
        if (OnChain(path, i + 1)) {
          dir = chain_[i + 1];
        } else {
          HeldPtr next;
          found = OpenChild(*dir, path[i], next) == 0;
          dir = std::move(next);
        }
      }
    }
    return where;
  }

 private:
  using DirKey = std::pair<dev_t, ino_t>;

  // kEntryChanged when a search found the entry (`seen`) and `now` (what
  // its name leads to now) is another file, or, with `linksToo`, the same
  // file with more names than the search counted.
  static Status StillTheOneFound(EntryPlace* place, const Facts& now, bool linksToo = true) {
    const HostPlace* seen = HostPlaceOf(place);
    if (!seen) return dos_error::kOk;
    const Facts& then = seen->found.facts;
    if (now.dev != then.dev || now.ino != then.ino) return dos_error::kEntryChanged;
    if (linksToo && now.nlink > then.nlink) return dos_error::kEntryChanged;
    return dos_error::kOk;
  }

  int RootFd() const { return chain_.front()->fd.get(); }

  // The host path of a found entry from the drive's root.
  static std::string WayOf(const Found& f) {
    return f.dir->way.empty() ? f.host : f.dir->way + "/" + f.host;
  }

  // Checks, right before a change, that the names from the drive's root
  // still lead to the entry `f` found (device and inode): no directory on
  // the way was moved, exchanged or replaced, and no other file took the
  // entry's name. One status call. `way` receives the path from the root
  // that the change is to use; it is left empty, and the change goes
  // through the held directory, when the path is too long for one call:
  // then each held directory is checked against its parent instead.
  Status StillWhereFound(const Found& f, std::string& way) {
    way = WayOf(f);
    struct statx sx {};
    if (::statx(RootFd(), way.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_INO, &sx) == 0) {
      return makedev(sx.stx_dev_major, sx.stx_dev_minor) == f.facts.dev &&
                     static_cast<ino_t>(sx.stx_ino) == f.facts.ino
                 ? dos_error::kOk
                 : dos_error::kEntryChanged;
    }
    if (errno != ENAMETOOLONG) return dos_error::kEntryChanged;
    way.clear();
    if (Status rc = HeldChainIntact(chain_.size() - 1); rc != 0) return rc;
    Facts now;
    if (StatEntry(f.dir->fd.get(), f.host.c_str(), f.dir->dev, now) != 0 ||
        now.dev != f.facts.dev || now.ino != f.facts.ino) {
      return dos_error::kEntryChanged;
    }
    return dos_error::kOk;
  }

  // Removes the name of a found entry by the path `way` from the root, or,
  // where that is empty, in its held directory. -1 with errno on failure.
  int UnlinkFound(const Found& f, const std::string& way, int flags) const {
    if (way.empty()) return ::unlinkat(f.dir->fd.get(), f.host.c_str(), flags);
    return ::unlinkat(RootFd(), way.c_str(), flags);
  }

  // kEntryChanged when one of chain_[1..depth] is no longer what its name
  // leads to from its parent (same device and inode, a directory, not a
  // link). One status call for each.
  Status HeldChainIntact(size_t depth) const {
    for (size_t i = 1; i <= depth && i < chain_.size(); ++i) {
      if (!StillNamedByParent(i)) return dos_error::kEntryChanged;
    }
    return dos_error::kOk;
  }

  bool StillNamedByParent(size_t level) const {
    const HeldDir& parent = *chain_[level - 1];
    const HeldDir& dir = *chain_[level];
    struct stat st {};
    return ::fstatat(parent.fd.get(), dir.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode) && st.st_dev == dir.dev && st.st_ino == dir.ino;
  }

  // Opens the regular file `f` found for reading or writing by its names
  // from the drive's root, never through a link and never above the root,
  // so the file opened is one the root reaches now. Where the kernel lacks
  // that kind of open, or the path is too long for it, the file is opened
  // in its held directory. A name that no longer leads to a regular file:
  // kEntryChanged.
  Status OpenBeneath(const Found& f, int access, Fd& out) {
    const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = OpenByWay(WayOf(f), flags);
    if (fd < 0 && (errno == ENOSYS || errno == ENAMETOOLONG)) {
      fd = ::openat(f.dir->fd.get(), f.host.c_str(), flags);
    }
    if (fd < 0) {
      int err = errno;
      if (err == ELOOP || err == EXDEV || err == ENOENT || err == ENOTDIR) {
        return dos_error::kEntryChanged;
      }
      return Status::FromErrno(err);
    }
    out = Fd(fd);
    return dos_error::kOk;
  }

  // Opens `way`, host names from the drive's root, through directories only
  // and never above the root, so that what it opens is what those names
  // reach now. -1 with errno when it cannot; ENOSYS where the kernel has no
  // such open.
  int OpenByWay(const std::string& way, int flags) {
    if (!beneathOpens_) {
      errno = ENOSYS;
      return -1;
    }
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, RootFd(), way.c_str(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == E2BIG)) {
      beneathOpens_ = false;
      errno = ENOSYS;
    }
    return fd;
  }

  // True when chain_[1..depth] holds the first `depth` components of `path`.
  bool OnChain(const DosPath& path, size_t depth) const {
    if (chain_.size() <= depth) return false;
    for (size_t i = 0; i < depth; ++i) {
      if (chain_[i + 1]->dos != path[i]) return false;
    }
    return true;
  }

  // The name table of `dir` read afresh: every entry that has no DOS name
  // yet gets one. `listing` receives the entries.
  Status Refresh(HeldDir& dir, Listing* listing = nullptr) {
    Listing local;
    Listing& current = listing ? *listing : local;
    Status rc = ReadEntries(dir.fd.get(), !dir.read, current);
    dir.read = true;
    if (rc != 0) return rc;
    std::vector<std::string_view> names;
    names.reserve(current.size());
    for (size_t i = 0; i < current.size(); ++i) names.emplace_back(current.NameAt(i));
    dir.table->Assign(names);
    return dos_error::kOk;
  }

  // The host name behind a DOS name in `dir`, and its slot. A name not known
  // yet makes the directory be read again (new entries get names, known
  // ones keep theirs); 2 when it still names nothing.
  Status HostNameOf(HeldDir& dir, const std::string& dosName, std::string& host, uint32_t& slot) {
    slot = dir.table->SlotOfDos(dosName);
    if (slot == HostNameTable::kNone) {
      Status rc = Refresh(dir);
      if (rc != 0) return rc;
      slot = dir.table->SlotOfDos(dosName);
      if (slot == HostNameTable::kNone) return dos_error::kFileNotFound;
    }
    host = dir.table->HostAt(slot);
    return dos_error::kOk;
  }

  // The table of the directory (device, inode): the one already made, or a
  // new one. A table whose entries were all forgotten is let go (see Forget).
  std::shared_ptr<DirNames> TableOf(dev_t dev, ino_t ino) {
    std::shared_ptr<DirNames>& table = tables_[DirKey{dev, ino}];
    if (!table) table = std::make_shared<DirNames>();
    return table;
  }

  // The entry of `slot` in `dir` is gone. A table left with no entry holds
  // nothing a later table read from the same directory would not give, so
  // it goes.
  void Forget(HeldDir& dir, uint32_t slot) {
    dir.table->Forget(slot);
    if (dir.table->Live() == 0) tables_.erase(DirKey{dir.dev, dir.ino});
  }

  // Opens the subdirectory `dos` of `parent`, never following a link.
  Status OpenChild(HeldDir& parent, const std::string& dos, HeldPtr& out) {
    std::string host;
    uint32_t slot = 0;
    Status rc = HostNameOf(parent, dos, host, slot);
    if (rc == dos_error::kFileNotFound) return dos_error::kPathNotFound;
    if (rc != 0) return rc;
    Fd fd(::openat(parent.fd.get(), host.c_str(), kDirOpenFlags));
    if (fd.get() < 0) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR || err == ELOOP) return dos_error::kPathNotFound;
      return Status::FromErrno(err);
    }
    return Hold(std::move(fd), parent, dos, std::move(host), out);
  }

  // The subdirectory `dos` of the chain's last directory, opened by its host
  // names from the drive's root (OpenByWay): it is then, by the way it was
  // opened, the directory those names reach now, and the held directories
  // above it are not used. Its host name is the one the parent's table gave
  // it when the parent was read, by the search that found it. False, with
  // nothing held, when that open does not succeed; the caller then goes the
  // way of the held directories, which tells why.
  bool OpenChildFromRoot(const std::string& dos, HeldPtr& out) {
    HeldDir& parent = *chain_.back();
    const uint32_t slot = parent.table->SlotOfDos(dos);
    if (slot == HostNameTable::kNone) return false;
    std::string host = parent.table->HostAt(slot);
    Fd fd(OpenByWay(parent.way.empty() ? host : parent.way + "/" + host, kDirOpenFlags));
    return fd.get() >= 0 && Hold(std::move(fd), parent, dos, std::move(host), out) == 0;
  }

  // A directory just opened as `fd`, the entry `host` (DOS name `dos`) of
  // `parent`, as a held directory with its identity and name table.
  Status Hold(Fd fd, const HeldDir& parent, const std::string& dos, std::string host,
              HeldPtr& out) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Status::FromErrno(errno);
    auto held = std::make_shared<HeldDir>();
    held->dos = dos;
    held->way = parent.way.empty() ? host : parent.way + "/" + host;
    held->host = std::move(host);
    held->fd = std::move(fd);
    held->dev = st.st_dev;
    held->ino = st.st_ino;
    held->table = TableOf(st.st_dev, st.st_ino);
    out = std::move(held);
    return dos_error::kOk;
  }

  // The directory of the first `depth` components of `path`. The held
  // chain's common part is used as it is; the rest is opened from there,
  // one component at a time, never following a link, and held in its place,
  // so that lookups one after the other in the same directories (the
  // removal of noted directories, deepest first) open each directory once.
  // Nothing is changed through what this finds without a check from the
  // drive's root first (StillWhereFound); a search reusing it checks it too.
  Status Reach(const DosPath& path, size_t depth, HeldPtr& out) {
    size_t common = 0;
    while (common < depth && common + 1 < chain_.size() && chain_[common + 1]->dos == path[common]) {
      ++common;
    }
    if (common < depth) Leave(common + 1);
    for (size_t i = common; i < depth; ++i) {
      HeldPtr next;
      Status rc = OpenChild(*chain_.back(), path[i], next);
      if (rc != 0) return rc;
      chain_.push_back(std::move(next));
    }
    out = chain_[depth];
    return dos_error::kOk;
  }

  // The directory `path` for a search: the held chain moves there. The held
  // directories it reuses are first checked to be still what their names
  // lead to (LevelsStillReached); from the first that is not, the rest is
  // opened again by name, never following a link.
  Status Enter(const DosPath& path, HeldPtr& out) {
    size_t common = 0;
    while (common < path.size() && common + 1 < chain_.size() &&
           chain_[common + 1]->dos == path[common]) {
      ++common;
    }
    Leave(common + 1);
    size_t opened = common;
    // A directory below held ones, as when a walk descends, is opened from
    // the root by its names: that open is its check, and it needs none of
    // the directories above it.
    if (common > 0 && common < path.size()) {
      HeldPtr child;
      if (OpenChildFromRoot(path[common], child)) {
        chain_.push_back(std::move(child));
        ++opened;
      }
    }
    // Otherwise the held directories are checked before they are reused: one
    // that moved, was exchanged or replaced is let go with all below it.
    if (opened == common) {
      if (size_t intact = LevelsStillReached(common); intact < common) {
        Leave(intact + 1);
        opened = intact;
      }
    }
    for (size_t i = opened; i < path.size(); ++i) {
      HeldPtr next;
      Status rc = OpenChild(*chain_.back(), path[i], next);
      if (rc != 0) return rc;
      chain_.push_back(std::move(next));
    }
    out = chain_.back();
    return dos_error::kOk;
  }

  // How many of the held directories chain_[1..depth] a search may reuse.
  // All of them when the host names from the drive's root, through
  // directories only (no link, never above the root), lead now to
  // chain_[depth] itself: then the directory the search reads is the one
  // its names reach. One open beneath the root, its status and its close,
  // at any depth. A directory above it that was exchanged meanwhile for
  // another that took chain_[depth] along is not used by this search, and
  // is checked in the same way before a later search reuses it. Where the
  // names do not lead there (or the kernel cannot tell in one open), each
  // level is checked against its parent, from the root down, and the
  // levels above the first that fails are reused. A chain of up to
  // kLevelsCheckedOneByOne levels is checked that way at once: it costs no
  // more calls.
  size_t LevelsStillReached(size_t depth) {
    if (depth > kLevelsCheckedOneByOne && ReachedFromRoot(*chain_[depth])) return depth;
    for (size_t level = 1; level <= depth; ++level) {
      if (!StillNamedByParent(level)) return level - 1;
    }
    return depth;
  }
  static constexpr size_t kLevelsCheckedOneByOne = 3;

  // True when the host names of `dir` from the drive's root lead, through
  // directories only and never above the root, to `dir` (same device and
  // inode). False when they do not, or when the kernel cannot open beneath
  // a directory or the path is too long for one call.
  bool ReachedFromRoot(const HeldDir& dir) {
    Fd fd(OpenByWay(dir.way, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st {};
    return ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dir.dev &&
           st.st_ino == dir.ino;
  }

  // The walk leaves the directories of the chain from `keep` on. Their name
  // tables stay while the names of all left tables stay under
  // kLeftNamesKept, so a second pass over a tree of moderate size (after
  // the question) reads no name twice; past that, the tables left first go,
  // each only when a table made again from its directory would give every
  // entry left the same name (one whose entries lost twins or collisions to
  // erasures stays).
  void Leave(size_t keep) {
    while (chain_.size() > keep) {
      HeldDir& dir = *chain_.back();
      if (!dir.table->left) {
        dir.table->left = true;
        left_.push_back({DirKey{dir.dev, dir.ino}, dir.table});
        leftNames_ += dir.table->Live();
      }
      chain_.pop_back();
    }
    while (leftNames_ > kLeftNamesKept && !left_.empty()) {
      LeftTable oldest = std::move(left_.front());
      left_.pop_front();
      std::shared_ptr<DirNames> table = oldest.table.lock();
      if (!table) continue;
      leftNames_ -= std::min(leftNames_, table->Live());
      table->left = false;
      auto it = tables_.find(oldest.key);
      if (it == tables_.end() || it->second != table || OnChainTable(*table)) continue;
      if (table->Reproducible()) tables_.erase(it);
    }
  }

  bool OnChainTable(const DirNames& table) const {
    for (const HeldPtr& held : chain_) {
      if (held->table.get() == &table) return true;
    }
    return false;
  }

  // The lookup of an entry to be opened as a file: the root and a directory
  // are refused (5); a link or special file is found, and stands in as an
  // empty file that is never opened.
  Status FindFileToOpen(const DosPath& path, EntryPlace* place, Found& f) {
    if (path.empty()) return dos_error::kAccessDenied;
    if (Status rc = Find(path, place, f); rc != 0) return rc;
    return S_ISDIR(f.facts.mode) ? dos_error::kAccessDenied : dos_error::kOk;
  }

  // The lookup behind every call on one entry (not the root). An entry a
  // search found is answered from its place while the facts that search
  // read still hold; otherwise it is looked up by name.
  Status Find(const DosPath& path, EntryPlace* place, Found& out) {
    const HostPlace* found = HostPlaceOf(place);
    if (found && found->current && !path.empty()) {
      out = found->found;
      return dos_error::kOk;
    }
    return LookUp(path, out);
  }

  // The entry `path` names as it is now: its directory, host name and
  // status, not following a link.
  Status LookUp(const DosPath& path, Found& out) {
    Status rc = NameIn(path, out);
    if (rc != 0) return rc;
    return StatEntry(out.dir->fd.get(), out.host.c_str(), out.dir->dev, out.facts);
  }

  // The directory that holds the entry `path` names, and the entry's host
  // name and slot there. 2 (with the directory set) when the directory
  // holds no such name.
  Status NameIn(const DosPath& path, Found& out) {
    out = Found{};
    if (path.empty()) return dos_error::kPathNotFound;
    Status rc = Reach(path, path.size() - 1, out.dir);
    if (rc != 0) return rc;
    return HostNameOf(*out.dir, path.back(), out.host, out.slot);
  }

  // Opens the regular file that a lookup saw, without following a link and
  // without blocking, and checks that it is still the same file.
  static Status OpenSame(int dirFd, const std::string& host, const Facts& seen, int access, Fd& out) {
    Fd fd(::openat(dirFd, host.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
      return errno == ELOOP ? dos_error::kAccessDenied : Status::FromErrno(errno);
    }
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return Status::FromErrno(errno);
    if (!S_ISREG(now.st_mode) || now.st_dev != seen.dev || now.st_ino != seen.ino) {
      return dos_error::kAccessDenied;
    }
    out = std::move(fd);
    return dos_error::kOk;
  }

  std::string hostDir_;
  std::map<DirKey, std::shared_ptr<DirNames>> tables_;
  // Tables of directories the walk has left, the first left first.
  struct LeftTable {
    DirKey key;
    std::weak_ptr<DirNames> table;
  };
  static constexpr size_t kLeftNamesKept = 262144;
  std::deque<LeftTable> left_;
  size_t leftNames_ = 0;
  // The directories of the last search or lookup, root first.
  std::vector<HeldPtr> chain_;
  // The kernel opens a path beneath a directory (openat2).
  bool beneathOpens_ = true;
  // Modes of hard-linked files before SetAttributes changed them.
  std::map<DirKey, mode_t> sharedModes_;
  // What each file system that block files were opened on is.
  FsTypeCache fsTypes_;
  DosStampPacker stamps_;
};

bool HostSnapshot::Fetch(size_t i, DriveEntry& out, EntryPlacePtr& place) {
  place.reset();
  const Item& item = items[i];
  Facts facts;
  if (item.slot == kDot || item.slot == kDotDot) {
    const char* dot = item.slot == kDot ? "." : "..";
    if (StatEntry(dir_->fd.get(), dot, dir_->dev, facts) != 0) return false;
    out = EntryOf(dot, "", facts, stamps_);
    out.mountPoint = false;
    return true;
  }
  const HostNameTable& table = *dir_->table;
  const char* host = table.HostAt(item.slot);
  if (StatEntry(dir_->fd.get(), host, dir_->dev, facts) != 0) return false;
  out = EntryOf(table.DosAt(item.slot), host, facts, stamps_);
  auto found = std::make_shared<HostPlace>();
  found->found = Found{dir_, host, item.slot, facts};
  place = std::move(found);
  return true;
}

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
