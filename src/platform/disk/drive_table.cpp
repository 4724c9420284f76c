/*
 * Owns the drives by index, 2 being C:; mounting over an occupied index destroys the old drive and
 * invalidates pointers from Get.
 */
#include "platform/disk/drive_table.h"

namespace nv {

void DriveTable::Mount(int index, std::unique_ptr<Drive> drive) {
  if (index < 0 || index >= static_cast<int>(drives_.size())) return;
  drives_[static_cast<size_t>(index)] = std::move(drive);
}

Drive* DriveTable::Get(int index) const {
  if (index < 0 || index >= static_cast<int>(drives_.size())) return nullptr;
  return drives_[static_cast<size_t>(index)].get();
}

}  // namespace nv
