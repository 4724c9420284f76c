#pragma once

// The name tables of a host drive's directories, one per directory
// (device and inode), kept while the names they gave must stay valid.

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/host/host_names.h"

namespace nv {

// The name table of one directory, and whether the walk has left it.
struct DirNames : HostNameTable {
  bool left = false;
};

class DirNameTables {
 public:
  using DirKey = std::pair<dev_t, ino_t>;

  // The table of the directory (device, inode): the one already made, or a
  // new one.
  std::shared_ptr<DirNames> TableOf(dev_t dev, ino_t ino);
  // The entry of `slot` in the table of (dev, ino) is gone. A table left
  // with no entry holds nothing a later table read from the same directory
  // would not give, so it goes.
  void Forget(DirNames& table, dev_t dev, ino_t ino, uint32_t slot);
  // The directory (dev, ino) is gone, and its names with it.
  void Drop(dev_t dev, ino_t ino) { tables_.erase(DirKey{dev, ino}); }

  // The walk has left the directory (dev, ino). Left tables stay while the
  // names of all of them stay under kLeftNamesKept, so a second pass over a
  // tree of moderate size (after the question) reads no name twice; past
  // that, the tables left first go, each only when a table made again from
  // its directory would give every entry left the same name (one whose
  // entries lost twins or collisions to erasures stays) and `inUse` does
  // not hold it.
  void Left(dev_t dev, ino_t ino, const std::shared_ptr<DirNames>& table);
  void Trim(const std::function<bool(const DirNames&)>& inUse);

 private:
  std::map<DirKey, std::shared_ptr<DirNames>> tables_;
  // Tables of directories the walk has left, the first left first.
  struct LeftTable {
    DirKey key;
    std::weak_ptr<DirNames> table;
  };
  static constexpr size_t kLeftNamesKept = 262144;
  std::deque<LeftTable> left_;
  size_t leftNames_ = 0;
};

}  // namespace nv
