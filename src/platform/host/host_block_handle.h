#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/disk/drive.h"
#include "platform/posix/unique_fd.h"

namespace nv {

// The statfs type of each device that block files were opened on, kept by
// the drive so that each file system is asked once, not once per file.
using FsTypeCache = std::unordered_map<dev_t, long>;

// A regular host file opened for block access. Before anything is done
// through it, it checks that it holds the regular file the lookup saw
// (device and inode) with no more names than the lookup counted: a file
// opened and closed untouched costs no status call. Right before the cut
// the link count is read again, so a name another program made meanwhile
// never ends up empty.
class HostBlockHandle : public BlockHandle {
 public:
  HostBlockHandle(UniqueFd fd, bool writable, dev_t dev, ino_t ino, nlink_t links,
                  FsTypeCache& fsTypes)
      : fd_(std::move(fd)), writable_(writable), dev_(dev), ino_(ino), links_(links),
        fsTypes_(fsTypes) {}

  Status Seek(int64_t position) override;
  Status Write(const uint8_t* data, size_t count, size_t& written) override;
  Status Truncate() override;
  Status Close() override;
  bool HasOtherLinks() const override;
  int64_t LinkCount() const override;
  bool StillTheFileFound() const override;
  // Asks the file system: a copy-on-write one (btrfs for a file without the
  // no-copy-on-write attribute; ZFS, bcachefs, nilfs2, F2FS always), then
  // the file's extents (shared, or encoded other than by encryption).
  bool DataOutOfReach() const override;
  // SEEK_DATA and SEEK_HOLE; where they fail, the rest is taken as data. A
  // file whose allocated blocks cover its length has no hole to look for.
  DataRegion NextData(int64_t from) override;
  std::optional<int64_t> CurrentLength() override;
  Status Sync() override;
  // Reads through a second descriptor opened with O_DIRECT on the same
  // file; where direct I/O is refused, drops the file's cached pages
  // (they are clean after the sync) and reads through this one.
  Status VerifyFill(int64_t length, uint8_t fill, bool& same) override;

 private:
  // 0 when the descriptor holds the file the lookup saw, 5 when the name
  // led to another file by the time it was opened.
  Status Check() const;
  // Reads the file's status on the descriptor: its length, link count and
  // identity as they are now. 0 or the failure's code.
  Status ReadStatus(struct stat& st) const;
  // True when the last status read is still the file's latest word: no
  // write or sync came after it.
  bool StatusCurrent() const { return statusCurrent_; }
  // kEntryChanged when the descriptor's file is not the one found or has
  // more names than the lookup counted, from a status read right now
  // unless the last one is still current.
  Status CheckLinksBeforeCut();
  // The statfs type of the file's file system; 0 when it cannot be told.
  long FsType() const;

  UniqueFd fd_;
  bool writable_;
  dev_t dev_;
  ino_t ino_;
  nlink_t links_;  // names the lookup counted
  int64_t position_ = 0;
  // Written since the last sync, or never synced: a cut must sync first.
  bool unsynced_ = true;
  mutable int checked_ = -1;  // Check's answer once known
  mutable nlink_t nlink_ = 0;
  mutable bool dense_ = false;  // allocated blocks cover the length
  mutable bool sameFile_ = true;  // the last status read showed the file found
  mutable bool statusCurrent_ = false;
  FsTypeCache& fsTypes_;
};

// A link, FIFO, socket or device: a file of size 0 that is never opened.
// Every block operation on it does nothing and succeeds.
class InertBlockHandle : public BlockHandle {
 public:
  Status Seek(int64_t) override { return dos_error::kOk; }
  Status Write(const uint8_t*, size_t count, size_t& written) override {
    written = count;
    return dos_error::kOk;
  }
  Status Truncate() override { return dos_error::kOk; }
  Status Close() override { return dos_error::kOk; }
  bool HasOtherLinks() const override { return false; }
};

}  // namespace nv
