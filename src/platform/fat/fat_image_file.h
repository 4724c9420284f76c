#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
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
//
// Programs that take no lock (mtools) may still write the image meanwhile,
// and then the FAT and the directories that the run holds are old. So
// before it writes, the image's change time and size (one fstat) are
// compared with those that the run's own last access left: those of the
// open, or those read right after its own last write, which moves the
// change time itself. An image that differs is one that another program
// wrote: from then on every write gives kImageChanged and writes nothing.
// Reads move neither, so they are not followed. A write made between
// another program's write and the next fstat of the run is not told from
// the run's own; the window is the few microseconds of one batch.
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
  // 0, 150 on a read-only image, 162 outside the file or on a host error,
  // kImageChanged when another program has changed the image.
  Status Write(uint64_t offset, const void* data, size_t count);

  // The writes of one step (the slots and FAT sectors of an erase, the
  // clusters of one block) share one check before the first of them and
  // one record after the last, instead of an fstat around each. A step
  // holds no wait for the user or the medium between its writes. Batches
  // nest: the outermost one records.
  class WriteBatch {
   public:
    explicit WriteBatch(FatImageFile& image);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

   private:
    FatImageFile& image_;
  };
  // True once a write found the image changed by another program.
  bool ChangedByAnotherProgram() const { return changedByOther_; }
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

  // What the run's own last access left of the image.
  struct Mark {
    timespec changed{};
    int64_t size = 0;
  };
  // 0 while the image holds what the run left; kImageChanged once it does
  // not (and ever after), 162 when fstat fails.
  Status CheckUnchanged();
  // Takes the image's state after the run's own writes as its own.
  void MarkOwnWrites();
  Mark mark_;
  bool changedByOther_ = false;
  int batches_ = 0;  // open WriteBatch scopes
  bool batchChecked_ = false;
  bool batchWrote_ = false;
};

}  // namespace nv
