#include "platform/host/held_chain.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace nv {

HeldChain::HeldChain(UniqueFd root, bool beneathOpens) : beneathOpens_(beneathOpens) {
  auto held = std::make_shared<HeldDir>();
  held->fd = std::move(root);
  struct stat st {};
  if (::fstat(held->fd.get(), &st) == 0) {
    held->dev = st.st_dev;
    held->ino = st.st_ino;
  }
  held->table = tables_.TableOf(held->dev, held->ino);
  // The root was opened when the drive was mounted, maybe long before its
  // first search: btrfs lists through a descriptor only the entries that
  // were there when it was opened, until it is rewound. Its first read
  // rewinds it.
  held->read = true;
  chain_.push_back(std::move(held));
}

bool HeldChain::OnChain(const DosPath& path, size_t depth) const {
  if (chain_.size() <= depth) return false;
  for (size_t i = 0; i < depth; ++i) {
    if (chain_[i + 1]->dos != path[i]) return false;
  }
  return true;
}

Status HeldChain::Refresh(HeldDir& dir, ReadSlots* read) {
  Listing current;
  Status rc = ReadEntries(dir.fd.get(), !dir.read, current);
  dir.read = true;
  if (rc != 0) return rc;
  // The names go to the table as they were read; each offset becomes its
  // entry's slot.
  dir.table->Assign(std::move(current.bytes), current.offsets);
  if (read) {
    read->slots = std::move(current.offsets);
    read->types = std::move(current.types);
  }
  return dos_error::kOk;
}

Status HeldChain::HostNameOf(HeldDir& dir, const std::string& dosName, std::string& host,
                             uint32_t& slot) {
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

void HeldChain::Forget(HeldDir& dir, uint32_t slot) {
  tables_.Forget(*dir.table, dir.dev, dir.ino, slot);
}

void HeldChain::Removed(const DosPath& path, dev_t dev, ino_t ino) {
  if (chain_.size() > path.size() && OnChain(path, path.size())) chain_.resize(path.size());
  tables_.Drop(dev, ino);
}

Status HeldChain::ProveReached(HeldDir& dir) {
  if (dir.failedProof) return dos_error::kEntryChanged;
  if (dir.way.empty()) return dos_error::kOk;
  if (!ReachedFromRoot(dir)) {
    dir.failedProof = true;
    return dos_error::kEntryChanged;
  }
  dir.changesSinceProof = 0;
  return dos_error::kOk;
}

Status HeldChain::BeforePlainChange(HeldDir& dir) {
  if (dir.failedProof) return dos_error::kEntryChanged;
  if (dir.changesSinceProof >= kChangesPerProof) {
    if (Status changed = ProveReached(dir); changed != 0) return changed;
  }
  ++dir.changesSinceProof;
  return dos_error::kOk;
}

Status HeldChain::OpenChild(HeldDir& parent, const std::string& dos, HeldPtr& out) {
  std::string host;
  uint32_t slot = 0;
  Status rc = HostNameOf(parent, dos, host, slot);
  if (rc == dos_error::kFileNotFound) return dos_error::kPathNotFound;
  if (rc != 0) return rc;
  UniqueFd fd(::openat(parent.fd.get(), host.c_str(), kDirOpenFlags));
  if (fd.get() < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ELOOP) return dos_error::kPathNotFound;
    return Status::FromErrno(err);
  }
  // A directory opened in the root is where the root's names lead; one
  // opened in another held directory is proven before its first change.
  return Hold(std::move(fd), parent, dos, std::move(host), parent.way.empty(), out);
}

// The subdirectory `dos` of the chain's last directory, opened by its host
// names from the drive's root (OpenBeneath): it is then, by the way it was
// opened, the directory those names reach now, and the held directories
// above it are not used. Its host name is the one the parent's table gave
// it when the parent was read, by the search that found it. False, with
// nothing held, when that open does not succeed; the caller then goes the
// way of the held directories, which tells why.
bool HeldChain::OpenChildFromRoot(const std::string& dos, HeldPtr& out) {
  HeldDir& parent = *chain_.back();
  const uint32_t slot = parent.table->SlotOfDos(dos);
  if (slot == HostNameTable::kNone) return false;
  std::string host = parent.table->HostAt(slot);
  UniqueFd fd(OpenBeneath(RootFd(), parent.way.empty() ? host : parent.way + "/" + host,
                          kDirOpenFlags, beneathOpens_));
  return fd.get() >= 0 && Hold(std::move(fd), parent, dos, std::move(host), true, out) == 0;
}

// A directory just opened as `fd`, the entry `host` (DOS name `dos`) of
// `parent`, as a held directory with its identity and name table; `proven`
// when the open itself went from the root by its names.
Status HeldChain::Hold(UniqueFd fd, const HeldDir& parent, const std::string& dos, std::string host,
                       bool proven, HeldPtr& out) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::FromErrno(errno);
  auto held = std::make_shared<HeldDir>();
  held->dos = dos;
  held->way = parent.way.empty() ? host : parent.way + "/" + host;
  held->host = std::move(host);
  held->fd = std::move(fd);
  held->dev = st.st_dev;
  held->ino = st.st_ino;
  held->table = tables_.TableOf(st.st_dev, st.st_ino);
  held->changesSinceProof = proven ? 0 : kChangesPerProof;
  out = std::move(held);
  return dos_error::kOk;
}

Status HeldChain::Reach(const DosPath& path, size_t depth, HeldPtr& out) {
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

Status HeldChain::Enter(const DosPath& path, HeldPtr& out) {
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
// chain_[depth] itself: then the directory the search reads is the one its
// names reach. One open beneath the root, its status and its close, at any
// depth. A directory above it that was exchanged meanwhile for another that
// took chain_[depth] along is not used by this search, and is checked in
// the same way before a later search reuses it. Where the names do not
// lead there (or the kernel cannot open beneath a directory in one call),
// each level is checked against its parent, from the root down, and the
// levels above the first that fails are reused. A chain of up to
// kLevelsCheckedOneByOne levels is checked that way at once: it costs no
// more calls.
size_t HeldChain::LevelsStillReached(size_t depth) {
  if (beneathOpens_ && depth > kLevelsCheckedOneByOne && ReachedFromRoot(*chain_[depth]))
    return depth;
  for (size_t level = 1; level <= depth; ++level) {
    if (!StillNamedByParent(level)) return level - 1;
  }
  return depth;
}

// True when the host names of `dir` from the drive's root lead, through
// directories only and never above the root, to `dir` (same device and
// inode).
bool HeldChain::ReachedFromRoot(const HeldDir& dir) {
  UniqueFd fd(
      OpenBeneath(RootFd(), dir.way, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, beneathOpens_));
  if (fd.get() < 0) return false;
  struct stat st {};
  return ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dir.dev &&
         st.st_ino == dir.ino;
}

// True when chain_[level] is still what its name leads to from its parent
// (same device and inode, a directory, not a link). One status call.
bool HeldChain::StillNamedByParent(size_t level) const {
  const HeldDir& parent = *chain_[level - 1];
  const HeldDir& dir = *chain_[level];
  struct stat st {};
  return ::fstatat(parent.fd.get(), dir.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode) && st.st_dev == dir.dev && st.st_ino == dir.ino;
}

// The walk leaves the directories of the chain from `keep` on; their name
// tables stay as DirNameTables keeps left tables.
void HeldChain::Leave(size_t keep) {
  while (chain_.size() > keep) {
    HeldDir& dir = *chain_.back();
    tables_.Left(dir.dev, dir.ino, dir.table);
    chain_.pop_back();
  }
  tables_.Trim([this](const DirNames& table) {
    for (const HeldPtr& held : chain_) {
      if (held->table.get() == &table) return true;
    }
    return false;
  });
}

}  // namespace nv
