/*
 * Refuses mounts that give one image file two drive letters, comparing device and inode, so
 * another spelling, a hard link or a symbolic link doesn't hide the match.
 */
#include "platform/mount/distinct_images.h"

#include <sys/stat.h>

#include <map>
#include <utility>

namespace nv {

bool CheckDistinctImages(const std::vector<PlatformOptions::DriveMount>& mounts,
                         std::string& error) {
  // Each image file met so far, by its identity, and the mount that named it.
  std::map<std::pair<dev_t, ino_t>, const PlatformOptions::DriveMount*> seen;
  for (const PlatformOptions::DriveMount& mount : mounts) {
    struct stat st {};
    // Directories and paths stat fails on are passed over, not reported here.
    if (::stat(mount.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A repeated key leaves the map unchanged, so `it` leads to the earlier mount.
    auto [it, added] = seen.emplace(std::make_pair(st.st_dev, st.st_ino), &mount);
    if (added) continue;
    const PlatformOptions::DriveMount& first = *it->second;
    error = std::string("drive ") + static_cast<char>('A' + mount.index) + ": " + mount.path +
            " is the image already mounted as drive " + static_cast<char>('A' + first.index) +
            ": (" + first.path + "); an image can be mounted under one letter only";
    return false;
  }
  return true;
}

}  // namespace nv
