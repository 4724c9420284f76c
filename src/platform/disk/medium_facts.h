#pragma once

#include <optional>
#include <string>

namespace nv {

// What the host says about the medium under a path: the file system that
// holds it and the device behind that file system.
struct MediumFacts {
  std::string realPath;        // the path with links resolved; empty if it cannot be
  std::string fileSystem;      // the type /proc/self/mountinfo gives, e.g. "ext4"
  std::string statfsType;      // statfs's f_type in hex, e.g. "0xef53"
  std::string device;          // the mount source, e.g. "/dev/vda1"
  std::string deviceNumber;    // "MAJOR:MINOR" of st_dev
  std::string mountPoint;      // where that file system is mounted
  // The block device's own answer (queue/rotational of the disk, a
  // partition followed to its disk); nothing when there is no block device
  // behind the file system or it does not say.
  std::optional<bool> rotational;
  // What a record of the run names beside them: the options of the mount
  // and of the file system, as mountinfo gives them ("rw,relatime",
  // "rw,discard"), whether the device takes discards (its
  // queue/discard_max_bytes is above 0; nothing without a block device),
  // and the kernel's release.
  std::string mountOptions;
  std::string superOptions;
  std::optional<bool> discards;
  std::string kernel;
};

// The facts for `path` (a directory or a file); fields that cannot be told
// stay empty.
MediumFacts DescribeMedium(const std::string& path);

}  // namespace nv
