/*
 * Makes a file system in an image file and mounts it through a loop device, and searches files for
 * given bytes. The constructor checks for root and the tools before it makes the image, and leaves
 * the reason in why_ when a step fails. mounted_ follows each mount and umount, so the destructor
 * unmounts only what is still mounted.
 */
#include "support/loop_mount.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <vector>

#include "support/fat_image_tools.h"

namespace nv::test {

LoopMount::LoopMount(const TempDir& dir, const std::string& mkfs, int megabytes)
    : image_(dir / "disk.img"), mountPoint_(dir / "mnt") {
  if (geteuid() != 0) {
    why_ = "not running as root";
    return;
  }
  // "mkfs.ext4 -q" gives "mkfs.ext4"; without a space, find gives npos and the whole string is
  // kept.
  const std::string tool = mkfs.substr(0, mkfs.find(' '));
  if (std::string missing = MissingTool({tool, "mount", "umount"}); !missing.empty()) {
    why_ = missing + " is missing";
    return;
  }
  CommandResult made =
      RunCommand("truncate -s " + std::to_string(megabytes) + "M " + Quote(image_) + " && " + mkfs +
                 " " + Quote(image_) + " && mkdir -p " + Quote(mountPoint_));
  if (made.status != 0) {
    why_ = "cannot make the image with " + tool + ": " + made.out;
    return;
  }
  if (!Mount()) why_ = "the image made by " + tool + " cannot be loop-mounted here";
}

LoopMount::~LoopMount() { Unmount(); }

bool LoopMount::Mount() {
  mounted_ = RunCommand("mount -o loop " + Quote(image_) + " " + Quote(mountPoint_)).status == 0;
  return mounted_;
}

bool LoopMount::Unmount() {
  if (!mounted_) return true;
  // A failed umount leaves mounted_ true, so a later call or the destructor tries again.
  mounted_ = RunCommand("umount " + Quote(mountPoint_)).status != 0;
  return !mounted_;
}

bool FileHolds(const std::string& path, const std::string& needle) {
  std::ifstream f(path, std::ios::binary);
  if (!f || needle.empty()) return false;
  const size_t piece = size_t(1) << 20;
  std::vector<char> buffer(piece + needle.size());
  // The last needle-1 bytes of a piece stay in front of the next, so a
  // needle that spans two pieces is found.
  size_t kept = 0;
  for (;;) {
    f.read(buffer.data() + kept, static_cast<std::streamsize>(piece));
    const size_t got = static_cast<size_t>(f.gcount());
    if (got == 0) return false;
    std::string_view window(buffer.data(), kept + got);
    if (window.find(needle) != std::string_view::npos) return true;
    // For a 5-byte needle 4 bytes are kept: enough to complete a match split across pieces, too
    // few to hold a whole one.
    kept = std::min(window.size(), needle.size() - 1);
    std::copy(window.end() - static_cast<std::ptrdiff_t>(kept), window.end(), buffer.begin());
  }
}

std::string Repeated(const std::string& marker, size_t count) {
  std::string s;
  s.reserve(marker.size() * count);
  for (size_t i = 0; i < count; ++i) s += marker;
  return s;
}

}  // namespace nv::test
