#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/disk/drive.h"
#include "platform/posix/data_reach.h"
#include "platform/posix/unique_fd.h"

namespace nv {

// What block files need to know of the file system they lie on: its statfs
// type (0 when it cannot be told), the flush rule its mount gets, and
// whether it is mounted to journal file data (ext4 data=journal).
struct FileSystemKind {
  long fsType = 0;
  FlushRule rule = FlushRule::kFlushEachFile;
  bool journalsData = false;
};

// The kind of each directory device that block files were opened in, kept
// by the drive so that each file system is asked once, not once per file.
// Keyed by the directory's device, not the file's: on an overlay a file
// reports the device of the layer it comes from, its directory the
// overlay's own.
using FsTypeCache = std::unordered_map<dev_t, FileSystemKind>;

// The kind of the file system that holds the directory open as `dirFd` on
// device `dirDev`.
FileSystemKind DirectoryFsType(int dirFd, dev_t dirDev, FsTypeCache& cache);

// A regular host file opened for block access. Before anything is done
// through it, it checks that it holds the regular file the lookup saw
// (device and inode) with no more names than the lookup counted: a file
// opened and closed untouched costs no status call. Right before the cut
// the link count is read again, so a name another program made meanwhile
// never ends up empty.
class HostBlockHandle : public BlockHandle {
 public:
  // `links` is the link count the lookup saw; `kind` that of the file
  // system the file lies on.
  HostBlockHandle(UniqueFd fd, bool writable, dev_t dev, ino_t ino, nlink_t links,
                  FileSystemKind kind)
      : fd_(std::move(fd)),
        writable_(writable),
        dev_(dev),
        ino_(ino),
        links_(links),
        fsType_(kind.fsType),
        rule_(kind.rule),
        journaled_(kind.journalsData) {}

  Status Seek(int64_t position) override;
  Status Write(const uint8_t* data, size_t count, size_t& written) override;
  Status Truncate() override;
  Status Close() override;
  bool HasOtherLinks() const override;
  int64_t LinkCount() const override;
  bool StillTheFileFound() const override;
  std::optional<EntryIdentity> Identity() const override {
    return EntryIdentity{static_cast<uint64_t>(dev_), static_cast<uint64_t>(ino_), 0};
  }
  // Asks the file system: one that writes a copy (an overlay; btrfs for a
  // file without the no-copy-on-write attribute; ZFS, bcachefs, nilfs2,
  // F2FS always), one that journals the file's data (ext4 data=journal, or
  // the file's journal-data attribute), then the file's extents (shared,
  // encoded other than by encryption, kept inside the file system's
  // metadata), and a file system that shows no extents cannot tell.
  // tmpfs, ramfs and FAT keep data in place without a map.
  bool DataOutOfReach() const override { return DataReach() != ReachLimit::kInReach; }
  ReachLimit DataReach() const override;
  // The extent map again, compared with the one DataReach read.
  bool LayoutKept() override;
  // SEEK_HOLE, then SEEK_DATA where the position lies in a hole; where they
  // fail, the rest is taken as data. A file without holes costs one call,
  // none when its extent map has shown it to have none.
  DataRegion NextData(int64_t from) override;
  std::optional<int64_t> CurrentLength() override;
  Status Sync() override;
  FlushRule Rule() const override { return rule_; }
  // sync_file_range with WAIT_BEFORE | WRITE | WAIT_AFTER; under
  // kJournalOrders the cut then needs no sync of its own.
  Status WriteOut() override;

  // Writes at least kDirectLeast long, aligned to kDirectAlign in memory and
  // on the file, go with direct I/O, in a file longer than kDirectFileLeast;
  // every buffered run has its writeback started at once. A direct write
  // returns only once the device has the data, so a file of at most 1 MiB
  // goes through the cache instead: its writeback runs while the rest of it
  // is written, and the wait before the cut finds it done.
  static constexpr size_t kDirectAlign = 4096;
  static constexpr size_t kDirectLeast = 64 * 1024;
  static constexpr int64_t kDirectFileLeast = int64_t{1} << 20;

  // Reads through a second descriptor opened with O_DIRECT on the same
  // file; where direct I/O is refused, drops the file's cached pages
  // (they are clean after the sync) and reads through this one.
  Status VerifyFill(int64_t length, uint8_t fill, bool& same) override;

 private:
  // Writes count bytes at the position as the descriptor stands (direct or
  // not) and advances the position by what was written.
  Status WriteAt(const uint8_t* data, size_t count, size_t& written);
  // The leading part of a write that direct I/O can take: 0 unless the
  // buffer and the position are aligned and the part is long enough.
  size_t DirectPart(const uint8_t* data, size_t count) const;
  // Turns direct I/O on the descriptor on or off; false when it stays as
  // it was.
  bool UseDirect(bool on);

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

  UniqueFd fd_;
  bool writable_;
  dev_t dev_;
  ino_t ino_;
  nlink_t links_;  // names the lookup counted
  int64_t position_ = 0;
  // Written since the last sync, or never synced: a cut must sync first.
  bool unsynced_ = true;
  bool directOn_ = false;       // the descriptor has O_DIRECT
  bool directRefused_ = false;  // the file system or device refused it
  mutable int checked_ = -1;    // Check's answer once known
  mutable nlink_t nlink_ = 0;
  mutable int64_t size_ = 0;  // the length when the file was checked
  // The extent map, asked about the file, showed data from 0 to that
  // length without a gap.
  mutable bool noHoles_ = false;
  mutable bool sameFile_ = true;  // the last status read showed the file found
  mutable bool statusCurrent_ = false;
  long fsType_;
  FlushRule rule_;
  bool journaled_;
  // The extent map DataReach read, before anything was written.
  mutable std::optional<ExtentMap> layout_;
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
  // Nothing of it is ever written: there is nothing to flush.
  FlushRule Rule() const override { return FlushRule::kJournalOrders; }
  Status WriteOut() override { return dos_error::kOk; }
};

}  // namespace nv
