#pragma once

#include <cstdint>
#include <utility>

#include "platform/disk/drive.h"
#include "platform/posix/unique_fd.h"

namespace nv {

// A regular host file opened for block access.
class HostBlockHandle : public BlockHandle {
 public:
  HostBlockHandle(UniqueFd fd, bool writable) : fd_(std::move(fd)), writable_(writable) {}

  int Seek(int64_t position) override;
  int Write(const uint8_t* data, size_t count, size_t& written) override;
  int Truncate() override;
  int Close() override;
  bool HasOtherLinks() const override;
  // Asks the file system: a copy-on-write one (btrfs for a file without the
  // no-copy-on-write attribute; ZFS, bcachefs, nilfs2, F2FS always), then
  // the file's extents (shared, or encoded other than by encryption).
  bool DataOutOfReach() const override;
  // SEEK_DATA and SEEK_HOLE; where they fail, the rest is taken as data.
  DataRegion NextData(int64_t from) override;
  std::optional<int64_t> CurrentLength() override;
  int Sync() override;

 private:
  UniqueFd fd_;
  bool writable_;
  int64_t position_ = 0;
  // Written since the last sync, or never synced: a cut must sync first.
  bool unsynced_ = true;
};

// A link, FIFO, socket or device: a file of size 0 that is never opened.
// Every block operation on it does nothing and succeeds.
class InertBlockHandle : public BlockHandle {
 public:
  int Seek(int64_t) override { return dos_error::kOk; }
  int Write(const uint8_t*, size_t count, size_t& written) override {
    written = count;
    return dos_error::kOk;
  }
  int Truncate() override { return dos_error::kOk; }
  int Close() override { return dos_error::kOk; }
  bool HasOtherLinks() const override { return false; }
};

}  // namespace nv
