#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/data_reach.h"
#include "platform/posix/status.h"
#include "platform/posix/unique_fd.h"

namespace nv {

// The host file that holds a FAT image, read and written at byte offsets.
// Opened for reading and writing when the host allows it, else read-only:
// then every write gives 150 (write-protected). Reads and writes outside
// the file give 162, so a structure that points past the end of the image
// is reported, never followed. While it is open the file is locked for
// this run: exclusively when writable, shared when read-only; an image that
// another program holds locked is not opened.
class FatImageFile {
 public:
  FatImageFile() = default;

  // Opens a regular file; false with a reason in `error`.
  bool Open(const std::string& path, std::string& error);

  bool ReadOnly() const { return readOnly_; }
  uint64_t Size() const { return size_; }

  // 0, or 162 when the range is not wholly inside the file or the host
  // fails.
  Status Read(uint64_t offset, void* buf, size_t count) const;
  // 0, 150 on a read-only image, 162 outside the file or on a host error.
  Status Write(uint64_t offset, const void* data, size_t count);
  // Brings the written data to the medium (fdatasync): 0 or 162.
  Status Sync();
  // True when the host file system would not take a write to the image in
  // place (it writes a copy, or the image's blocks are shared or encoded):
  // then no write reaches the old bytes of any file of the image. Asked of
  // the host once.
  bool DataOutOfReach() const { return DataReach() != ReachLimit::kInReach; }
  ReachLimit DataReach() const;
  // The host file's extents over [start, start + length), to compare before
  // and after an overwrite; nothing where the host keeps the image's data
  // in place without a map (then no compare is needed) or cannot map it.
  std::optional<ExtentMap> MapRange(uint64_t start, uint64_t length) const;
  // True when the host showed the image's extents when asked for its reach,
  // so that a map of a range before and after an overwrite tells whether
  // it stayed in place.
  bool Mapped() const { return DataReach() == ReachLimit::kInReach && mapped_; }
  // Reads the range as the medium holds it: the image's cached pages of the
  // range are dropped first (they are clean after a Sync), so the read goes
  // to the disk. 0, or 162 as Read.
  Status ReadFromMedium(uint64_t offset, void* buf, size_t count) const;

 private:
  UniqueFd fd_;
  bool readOnly_ = false;
  uint64_t size_ = 0;
  mutable std::optional<ReachLimit> reach_;  // DataReach's answer once known
  mutable bool mapped_ = false;              // the host showed an extent map
};

}  // namespace nv
