#pragma once

// The directories a host drive holds open, from its root down to the last
// one a search or lookup used, and the proof that a held directory is still
// reached from the root by its names.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/drive.h"
#include "platform/host/dir_name_tables.h"
#include "platform/host/host_calls.h"
#include "platform/posix/unique_fd.h"

namespace nv {

// A directory the drive holds open: its DOS name and host name in its
// parent, its descriptor, its identity and the name table of its entries.
struct HeldDir {
  std::string dos;   // empty for the root
  std::string host;  // empty for the root
  std::string way;   // the host names from the root to it, joined by "/"; empty for the root
  UniqueFd fd;
  dev_t dev = 0;
  ino_t ino = 0;
  std::shared_ptr<DirNames> table;
  // Its next read rewinds fd first: its entries have been read through fd,
  // or fd was opened long before (the root, held from the mount on).
  bool read = false;
  // Changes made through fd since the directory was last proven to be
  // reached from the drive's root by its names.
  int changesSinceProof = 0;
  // It failed a proof: nothing more is changed through it.
  bool failedProof = false;
};
using HeldPtr = std::shared_ptr<HeldDir>;

// The entries of a directory as one read of it found them, in the order it
// gave them: the slot of each in the directory's name table
// (HostNameTable::kNone for one that has none) and its type as the
// directory gave it (DT_DIR, DT_REG, ... or DT_UNKNOWN).
struct ReadSlots {
  std::vector<uint32_t> slots;
  std::vector<unsigned char> types;
};

// The held directories, root first. Every change to an entry is made by
// the entry's name in its held directory, so a directory on the way that is
// moved, exchanged or replaced by a link cannot redirect the change; the
// proofs bound how long a held directory that was moved out of the drive
// can still be changed through.
class HeldChain {
 public:
  // `beneathOpens`: the kernel opens a path beneath a directory in one call
  // (ProbeBeneathOpens, asked once when the drive is mounted).
  HeldChain(UniqueFd root, bool beneathOpens);

  int RootFd() const { return chain_.front()->fd.get(); }
  const HeldDir& Root() const { return *chain_.front(); }
  // The held directory of `level` components below the root (0: the root).
  const HeldPtr& At(size_t level) const { return chain_[level]; }
  // True when the chain holds the first `depth` components of `path`.
  bool OnChain(const DosPath& path, size_t depth) const;

  // The directory `path` for a search: the chain moves there. The held
  // directories it reuses are first checked to be still what their names
  // lead to; from the first that is not, the rest is opened again by name,
  // never following a link.
  Status Enter(const DosPath& path, HeldPtr& out);
  // The directory of the first `depth` components of `path`, for a lookup.
  // The held chain's common part is used as it is; the rest is opened from
  // there, one component at a time, never following a link, and held in
  // its place, so that lookups one after the other in the same directories
  // (the removal of noted directories, deepest first) open each directory
  // once. Nothing is changed through what this finds without a proof on
  // the bound that the change keeps; a search reusing it checks it too.
  Status Reach(const DosPath& path, size_t depth, HeldPtr& out);
  // Opens the subdirectory `dos` of `parent`, never following a link,
  // without holding it.
  Status OpenChild(HeldDir& parent, const std::string& dos, HeldPtr& out);

  // The name table of `dir` read afresh: every entry that has no DOS name
  // yet gets one. `read` receives the entries.
  Status Refresh(HeldDir& dir, ReadSlots* read = nullptr);
  // The host name behind a DOS name in `dir`, and its slot. A name not known
  // yet makes the directory be read again (new entries get names, known
  // ones keep theirs); 2 when it still names nothing.
  Status HostNameOf(HeldDir& dir, const std::string& dosName, std::string& host, uint32_t& slot);
  // The entry of `slot` in `dir` is gone.
  void Forget(HeldDir& dir, uint32_t slot);
  // The directory at `path` (device and inode) was removed: it is never
  // reached through a held descriptor again, and its names go with it.
  void Removed(const DosPath& path, dev_t dev, ino_t ino);

  // Proves that `dir` is still reached from the drive's root by its host
  // names, through directories only (no link, never above the root): the
  // same device and inode. Before every open for cleaning, after every
  // question. A directory that fails is never changed through again:
  // kEntryChanged, now and for every later change through it.
  Status ProveReached(HeldDir& dir);
  // Before a delete or a removal through `dir`: a proof once
  // kChangesPerProof changes have gone through it since the last one (or
  // before the first, where its open was no proof).
  Status BeforePlainChange(HeldDir& dir);
  static constexpr int kChangesPerProof = 64;

 private:
  bool OpenChildFromRoot(const std::string& dos, HeldPtr& out);
  Status Hold(UniqueFd fd, const HeldDir& parent, const std::string& dos, std::string host,
              bool proven, HeldPtr& out);
  size_t LevelsStillReached(size_t depth);
  static constexpr size_t kLevelsCheckedOneByOne = 3;
  bool ReachedFromRoot(const HeldDir& dir);
  bool StillNamedByParent(size_t level) const;
  void Leave(size_t keep);

  std::vector<HeldPtr> chain_;
  DirNameTables tables_;
  // As the probe at mounting found: decided once, never changed by a later
  // failure (a later EPERM is the entry's own, an immutable file say).
  const bool beneathOpens_;
};

}  // namespace nv
