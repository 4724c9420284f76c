#pragma once

#include <array>
#include <memory>

#include "platform/disk/drive.h"

namespace nv {

// The mounted drives A: to Z:. C: is the current drive; every drive's current
// directory is its root.
class DriveTable {
 public:
  static constexpr int kCurrentDrive = 2;  // C:

  void Mount(int index, std::unique_ptr<Drive> drive);
  // nullptr when the letter is not mounted.
  Drive* Get(int index) const;

 private:
  std::array<std::unique_ptr<Drive>, 26> drives_;
};

}  // namespace nv
