/*
 * Shares one name table per directory, keyed by device and inode; Left queues the tables a walk is
 * done with, and Trim takes them oldest first while their names exceed the limit.
 */
#include "platform/host/dir_name_tables.h"

#include <algorithm>

namespace nv {

std::shared_ptr<DirNames> DirNameTables::TableOf(dev_t dev, ino_t ino) {
  std::shared_ptr<DirNames>& table = tables_[DirKey{dev, ino}];
  if (!table) table = std::make_shared<DirNames>();
  return table;
}

void DirNameTables::Forget(DirNames& table, dev_t dev, ino_t ino, uint32_t slot) {
  table.Forget(slot);
  if (table.Live() == 0) tables_.erase(DirKey{dev, ino});
}

void DirNameTables::Left(dev_t dev, ino_t ino, const std::shared_ptr<DirNames>& table) {
  if (table->left) return;
  table->left = true;
  left_.push_back({DirKey{dev, ino}, table});
  leftNames_ += table->Live();
}

void DirNameTables::Trim(const std::function<bool(const DirNames&)>& inUse) {
  while (leftNames_ > kLeftNamesKept && !left_.empty()) {
    LeftTable oldest = std::move(left_.front());
    left_.pop_front();
    std::shared_ptr<DirNames> table = oldest.table.lock();
    if (!table) continue;
    // Live() may have grown since Left added it, so the cap keeps the unsigned total from wrapping
    // below zero.
    leftNames_ -= std::min(leftNames_, table->Live());
    table->left = false;
    auto it = tables_.find(oldest.key);
    // After a Drop the same key may hold a newer table, which this queue entry must not erase.
    if (it == tables_.end() || it->second != table || inUse(*table)) continue;
    if (table->Reproducible()) tables_.erase(it);
  }
}

}  // namespace nv
