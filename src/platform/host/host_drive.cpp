#include "platform/host/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "dos/date_time.h"
#include "dos/dos_name.h"
#include "platform/disk/fd_text_handle.h"
#include "platform/host/held_chain.h"
#include "platform/host/host_block_handle.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_names.h"
#include "platform/posix/unique_fd.h"

namespace nv {

namespace {

using Fd = UniqueFd;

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
  // An entry: its slot in the directory's name table, with kDirectory set
  // for a directory and kHidden for a host name that starts with a dot (no
  // table reaches 2^30 slots: they alone would take 24 GiB). "." and ".."
  // come first where `dots`.
  static constexpr uint32_t kDirectory = 1u << 31;
  static constexpr uint32_t kHidden = 1u << 30;
  static constexpr uint32_t kSlot = kHidden - 1;

  HostSnapshot(HeldPtr dir, bool dots) : dir_(std::move(dir)), dots_(dots ? 2 : 0) {}

  std::vector<uint32_t> items;

  size_t Count() const override { return dots_ + items.size(); }
  std::string_view NameAt(size_t i) const override {
    if (i < dots_) return i == 0 ? "." : "..";
    return dir_->table->DosAt(SlotAt(i));
  }
  uint8_t AttrAt(size_t i) const override {
    if (i < dots_) return dos_attr::kDirectory;
    const uint32_t item = items[i - dots_];
    uint8_t attr = (item & kDirectory) ? dos_attr::kDirectory : dos_attr::kArchive;
    if (item & kHidden) attr |= dos_attr::kHidden;
    return attr;
  }
  bool Fetch(size_t i, DriveEntry& out, EntryPlacePtr& place) override;
  std::string SourceName(size_t i) override {
    return i < dots_ ? "" : dir_->table->HostAt(SlotAt(i));
  }

 private:
  uint32_t SlotAt(size_t i) const { return items[i - dots_] & kSlot; }

  HeldPtr dir_;
  size_t dots_;
  DosStampPacker stamps_;
};

class HostDrive : public Drive {
 public:
  HostDrive(Fd root, std::string hostDir, bool beneathOpens)
      : hostDir_(std::move(hostDir)), chain_(std::move(root), beneathOpens) {}

  // The held chain reaches a directory by its names; a place adds nothing.
  Status OpenSnapshot(const DosPath& dir, std::unique_ptr<DirSnapshot>& out, EntryPlace*) override {
    HeldPtr held;
    Status rc = chain_.Enter(dir, held);
    if (rc != 0) return rc;
    // A directory that may be listed but not searched (read without execute
    // permission) names entries none of which can be looked at: it cannot
    // be read, rather than seeming empty.
    if (::faccessat(held->fd.get(), ".", X_OK, AT_EACCESS) != 0 && errno == EACCES)
      return dos_error::kAccessDenied;
    ReadSlots read;
    rc = chain_.Refresh(*held, &read);
    if (rc != 0) return rc;

    // The slots read become the snapshot's entries where they lie.
    auto snap = std::make_unique<HostSnapshot>(held, !dir.empty());
    std::vector<uint32_t>& items = read.slots;
    const HostNameTable& table = *held->table;
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const uint32_t slot = items[i];
      if (slot == HostNameTable::kNone) continue;
      bool isDir = read.types[i] == DT_DIR;
      if (read.types[i] == DT_UNKNOWN) {
        Facts f;
        if (StatEntry(held->fd.get(), table.HostAt(slot), held->dev, f) != 0) continue;
        isDir = S_ISDIR(f.mode);
      }
      items[kept++] = slot | (isDir ? HostSnapshot::kDirectory : 0) |
                      (table.HostAt(slot)[0] == '.' ? HostSnapshot::kHidden : 0);
    }
    items.resize(kept);
    read.types = std::vector<unsigned char>();
    std::sort(items.begin(), items.end(), [&table](uint32_t a, uint32_t b) {
      return HostNameTable::DosKeyLess(table.DosKeyAt(a & HostSnapshot::kSlot),
                                       table.DosKeyAt(b & HostSnapshot::kSlot));
    });
    snap->items = std::move(items);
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
    // the directory is proven and the entry read again right before the
    // change.
    Found f;
    if (Status rc = NameIn(path, f); rc != 0) return rc;
    if (Status changed = chain_.ProveReached(*f.dir); changed != 0) return changed;
    if (Status rc = StatEntry(f.dir->fd.get(), f.host.c_str(), f.dir->dev, f.facts); rc != 0)
      return rc;
    if (Status changed = StillTheOneFound(place, f.facts); changed != 0) return changed;
    if (!S_ISREG(f.facts.mode)) return dos_error::kOk;
    mode_t mode = f.facts.mode & 07777;
    mode_t want = (attr & dos_attr::kReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
    if (want == mode) return dos_error::kOk;
    // The mode belongs to every name of a hard-linked file: remember it, so
    // that erasing this name can give the other names their mode back.
    if (f.facts.nlink > 1) sharedModes_.emplace(DirKey{f.facts.dev, f.facts.ino}, mode);
    if (place) place->current = false;
    ++f.dir->changesSinceProof;
    return ChangeModeInDirectory(f.dir->fd.get(), f.host, f.facts, want);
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
    // An open for cleaning goes through a directory proven right before it.
    if (Status changed = chain_.ProveReached(*f.dir); changed != 0) return changed;
    const FileSystemKind kind = DirectoryFsType(f.dir->fd.get(), f.dir->dev, fsTypes_);
    // Where a write would only make a copy, the file is not opened for one:
    // the handle then says its data is out of reach, and nothing is written.
    const bool writable = forWriting && !WritesGoToACopy(kind.fsType);
    Fd file;
    if (Status rc = OpenInDirectory(f.dir->fd.get(), f.host, writable ? O_RDWR : O_RDONLY, file);
        rc != 0)
      return rc;
    out = std::make_unique<HostBlockHandle>(std::move(file), writable, f.facts.dev, f.facts.ino,
                                            f.facts.nlink, kind);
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
    return MakeText(path, nullptr, out);
  }

  Status ReplaceAskedText(const DosPath& path, const EntryIdentity& asked,
                          std::unique_ptr<TextHandle>& out) override {
    return MakeText(path, &asked, out);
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
    if (Status changed = StillTheOneFound(place, st); changed != 0) return changed;
    if (Status changed = chain_.BeforePlainChange(*f.dir); changed != 0) return changed;
    if (place) place->current = false;
    // A file whose read-only bit this run cleared keeps other names: they
    // get the mode back once this name is gone.
    Fd other;
    auto shared = sharedModes_.find(DirKey{st.dev, st.ino});
    if (shared != sharedModes_.end() && S_ISREG(st.mode) && st.nlink > 1) {
      // Where it cannot be opened, the other names keep the mode as it is.
      static_cast<void>(OpenSame(f.dir->fd.get(), f.host, st, O_RDONLY, other));
    }
    // A link or special file: the entry itself goes, never what it names.
    if (::unlinkat(f.dir->fd.get(), f.host.c_str(), 0) != 0) return Status::FromErrno(errno);
    chain_.Forget(*f.dir, f.slot);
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
    if (Status changed = StillTheOneFound(place, f.facts, false); changed != 0) return changed;
    if (Status changed = chain_.BeforePlainChange(*f.dir); changed != 0) return changed;
    if (place) place->current = false;
    if (::unlinkat(f.dir->fd.get(), f.host.c_str(), AT_REMOVEDIR) != 0) {
      return errno == ENOENT ? dos_error::kPathNotFound : Status::FromErrno(errno);
    }
    // The directory is gone: never reached through a held descriptor again,
    // and its names with it.
    chain_.Removed(path, f.facts.dev, f.facts.ino);
    chain_.Forget(*f.dir, f.slot);
    return dos_error::kOk;
  }

  std::optional<EntryIdentity> Identify(const DosPath& path, EntryPlace* place) override {
    if (path.empty()) {
      const HeldDir& root = chain_.Root();
      return HostIdentity(root.dev, root.ino);
    }
    Found f;
    if (Find(path, place, f) != 0) return std::nullopt;
    return HostIdentity(f.facts.dev, f.facts.ino);
  }

  // The directory that holds the entry is proven reached from the root,
  // then the entry is read again by its name in it.
  std::optional<EntryIdentity> IdentifyBeforeChange(const DosPath& path,
                                                    EntryPlace* place) override {
    Found f;
    if (path.empty() || NameIn(path, f) != 0 || chain_.ProveReached(*f.dir) != 0 ||
        StatEntry(f.dir->fd.get(), f.host.c_str(), f.dir->dev, f.facts) != 0 ||
        StillTheOneFound(place, f.facts, false) != 0)
      return std::nullopt;
    return HostIdentity(f.facts.dev, f.facts.ino);
  }

  bool DirectoryLeft(const DosPath& path, EntryPlace* place) override {
    if (const HostPlace* found = HostPlaceOf(place)) return found->found.dir->failedProof;
    return !path.empty() && chain_.OnChain(path, path.size() - 1) &&
           chain_.At(path.size() - 1)->failedProof;
  }

  std::string Describe() const override { return hostDir_; }
  Status SyncMedium() override {
    if (::syncfs(chain_.RootFd()) != 0) return Status::FromErrno(errno);
    return dos_error::kOk;
  }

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
    HeldPtr dir = chain_.At(0);
    bool found = true;
    for (size_t i = 0; i < path.size(); ++i) {
      std::string host;
      uint32_t slot = 0;
      if (found && (!dir || chain_.HostNameOf(*dir, path[i], host, slot) != 0)) found = false;
      where.names.push_back(found ? host : path[i]);
      if (found && i + 1 < path.size()) {
        if (chain_.OnChain(path, i + 1)) {
          dir = chain_.At(i + 1);
        } else {
          HeldPtr next;
          found = chain_.OpenChild(*dir, path[i], next) == 0;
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

  static EntryIdentity HostIdentity(dev_t dev, ino_t ino) {
    // Devices and inodes are the host's: one numbering for every host drive.
    return EntryIdentity{static_cast<uint64_t>(dev), static_cast<uint64_t>(ino), 0};
  }

  // CreateText; with `asked`, the existing file is emptied only while it
  // is still that file, with no other name.
  Status MakeText(const DosPath& path, const EntryIdentity* asked,
                  std::unique_ptr<TextHandle>& out) {
    if (path.empty()) return dos_error::kAccessDenied;
    Found f;
    Status rc = NameIn(path, f);
    if (rc == dos_error::kFileNotFound && f.dir && !asked) {
      // A new entry under the DOS name itself.
      int fd = ::openat(f.dir->fd.get(), path.back().c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) return Status::FromErrno(errno);
      f.dir->table->AddCreated(path.back(), path.back());
      out = std::make_unique<FdTextHandle>(fd, true);
      return dos_error::kOk;
    }
    if (rc == dos_error::kFileNotFound && asked) return dos_error::kEntryChanged;
    if (rc != 0) return rc;
    const HeldPtr& dir = f.dir;
    const std::string& host = f.host;
    // Emptying a file is a change: its directory is proven first.
    if (Status changed = chain_.ProveReached(*dir); changed != 0) return changed;
    Facts facts;
    rc = StatEntry(dir->fd.get(), host.c_str(), dir->dev, facts);
    if (rc == dos_error::kFileNotFound && !asked) {
      // Gone since it was named: made again under the same host name.
      int fd = ::openat(dir->fd.get(), host.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) return Status::FromErrno(errno);
      out = std::make_unique<FdTextHandle>(fd, true);
      return dos_error::kOk;
    }
    if (rc != 0) return asked ? Status(dos_error::kEntryChanged) : rc;
    if (asked && (HostIdentity(facts.dev, facts.ino) != *asked || facts.nlink != 1))
      return dos_error::kEntryChanged;
    // Links and special files are never written; a read-only file neither.
    if (!S_ISREG(facts.mode) || IsOwnerReadOnly(facts.mode)) return dos_error::kAccessDenied;
    Fd file;
    rc = OpenSame(dir->fd.get(), host, facts, O_WRONLY, file);
    if (rc != 0) return rc;
    if (asked) {
      // The one open file is what is emptied: it must still have one name.
      struct stat now {};
      if (::fstat(file.get(), &now) != 0) return Status::FromErrno(errno);
      if (now.st_nlink != 1) return dos_error::kEntryChanged;
    }
    if (::ftruncate(file.get(), 0) != 0) return Status::FromErrno(errno);
    out = std::make_unique<FdTextHandle>(file.release(), true);
    return dos_error::kOk;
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
    Status rc = chain_.Reach(path, path.size() - 1, out.dir);
    if (rc != 0) return rc;
    return chain_.HostNameOf(*out.dir, path.back(), out.host, out.slot);
  }

  std::string hostDir_;
  // The directories of the last search or lookup, root first.
  HeldChain chain_;
  // Modes of hard-linked files before SetAttributes changed them.
  std::map<DirKey, mode_t> sharedModes_;
  // What each file system that block files were opened on is.
  FsTypeCache fsTypes_;
  DosStampPacker stamps_;
};

bool HostSnapshot::Fetch(size_t i, DriveEntry& out, EntryPlacePtr& place) {
  place.reset();
  Facts facts;
  if (i < dots_) {
    const char* dot = i == 0 ? "." : "..";
    if (StatEntry(dir_->fd.get(), dot, dir_->dev, facts) != 0) return false;
    out = EntryOf(dot, "", facts, stamps_);
    out.mountPoint = false;
    return true;
  }
  const uint32_t slot = SlotAt(i);
  const HostNameTable& table = *dir_->table;
  const char* host = table.HostAt(slot);
  if (StatEntry(dir_->fd.get(), host, dir_->dev, facts) != 0) return false;
  out = EntryOf(table.DosAt(slot), host, facts, stamps_);
  auto found = std::make_shared<HostPlace>();
  found->found = Found{dir_, host, slot, facts};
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
  const bool beneath = ProbeBeneathOpens(root.get());
  return std::make_unique<HostDrive>(std::move(root), hostDir, beneath);
}

}  // namespace nv
