#pragma once

#include <optional>
#include <string>

namespace nv {

// What the host says about the medium under a path: the file system that
// holds it, the options it runs with, and the device behind it. Each field
// is read where the kernel shows it whole; one that cannot be told stays
// empty.
struct MediumFacts {
  std::string realPath;      // the path with links resolved; empty if it cannot be
  std::string fileSystem;    // the type /proc/self/mountinfo gives, e.g. "ext4"
  std::string statfsType;    // statfs's f_type in hex, e.g. "0xef53"
  std::string device;        // the mount source, e.g. "/dev/vda1"
  std::string deviceNumber;  // "MAJOR:MINOR" of st_dev
  std::string mountPoint;    // where that file system is mounted
  std::string deviceName;    // the kernel's name of the block device, e.g. "vda1"
  // The mount's own options and the file system's (mountinfo's per-mount
  // and super options, comma-separated); for ext4 the file system's are
  // those of /proc/fs/ext4/DEVICE/options, which lists every one in force.
  std::string mountOptions;
  std::string superOptions;
  // ext4 only: whether its journal lies in the file system itself (jbd2
  // names such a journal DEVICE-8); false for none or an external one.
  std::optional<bool> ext4OwnJournal;
  // The block device's own answers (of the disk, a partition followed to
  // its disk); nothing when there is no block device behind the file
  // system or it does not say. `writeBackCache`: queue/write_cache says
  // "write back", a volatile cache that only a flush empties.
  std::optional<bool> rotational;
  std::optional<bool> writeBackCache;
  // Whether the device takes discards (its queue/discard_max_bytes is above
  // 0; nothing without a block device), and the kernel's release, which a
  // record of the run names beside the rest.
  std::optional<bool> discards;
  std::string kernel;

  // True when `option` is one of the mount's or the file system's options.
  bool HasOption(const std::string& option) const;
};

// The facts for `path` (a directory or a file); fields that cannot be told
// stay empty.
MediumFacts DescribeMedium(const std::string& path);

}  // namespace nv
