#pragma once

// A file system image made with a host mkfs tool and mounted through a loop
// device for the object's lifetime, so tests can run the real program on
// ext4, btrfs or xfs and then search the unmounted image for what is left.

#include <string>

#include "support/temp_dir.h"

namespace nv::test {

class LoopMount {
 public:
  // Makes `dir`/disk.img of `megabytes` (a sparse file) with `mkfs`, a
  // command to which the image path is appended ("mkfs.ext4 -q -F"), and
  // mounts it at `dir`/mnt. When that cannot be done (not root, the tool or
  // the kernel's support missing) why() says so and the test should skip.
  LoopMount(const TempDir& dir, const std::string& mkfs, int megabytes);
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  bool Mount();
  // Unmounts, so that everything written has reached the image.
  bool Unmount();

  const std::string& why() const { return why_; }
  const std::string& image() const { return image_; }
  const std::string& mountPoint() const { return mountPoint_; }
  // mountPoint() + "/" + relative
  std::string operator/(const std::string& relative) const { return mountPoint_ + "/" + relative; }

 private:
  std::string image_, mountPoint_, why_;
  bool mounted_ = false;
};

// True when the file holds `needle` anywhere; read in pieces, so an image of
// hundreds of megabytes costs no more memory than a piece.
bool FileHolds(const std::string& path, const std::string& needle);

// `count` copies of `marker`, for file contents that a search of an image
// finds again.
std::string Repeated(const std::string& marker, size_t count);

}  // namespace nv::test
