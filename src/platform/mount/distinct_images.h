#pragma once

#include <string>
#include <vector>

#include "platform/process/platform_options.h"

namespace nv {

// False, with a line that names both letters in `error`, when two of the
// mounts are the same image file: the same device and inode, whatever
// paths (a second name, a hard link, a symbolic link on the way) reach it.
// Two drives on one image would each keep their own view of its FAT and
// directories, and each change the other's. Host directories are not
// compared; a path that cannot be looked at is left to the mount itself.
bool CheckDistinctImages(const std::vector<PlatformOptions::DriveMount>& mounts,
                         std::string& error);

}  // namespace nv
