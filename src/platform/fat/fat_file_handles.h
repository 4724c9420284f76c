#pragma once

#include <memory>
#include <vector>

#include "platform/disk/drive.h"
#include "platform/fat/fat_volume.h"

namespace nv {

// A file of an image opened for block access. Writes go in place into the
// clusters the file already has; a write beyond its size comes up short.
// The cut frees the clusters past the new length after the written data
// has been synced to the medium. The slack past the size, to the end of the
// chain, is reached only by FillSlack.
class FatBlockHandle : public BlockHandle {
 public:
  // `chain` is the file's checked cluster chain, long enough for its size,
  // and followed to its end however long the size says it should be.
  // `seen`: what the place the file was opened with has seen of its slot,
  // which the cut brings up to date; null when there is no such place.
  FatBlockHandle(std::shared_ptr<FatVolume> volume, FatEntryRef entry, std::vector<uint32_t> chain,
                 bool forWriting, std::shared_ptr<FatSlotBytes> seen = nullptr);
  ~FatBlockHandle() override;

  Status Seek(int64_t position) override;
  Status Write(const uint8_t* data, size_t count, size_t& written) override;
  Status Truncate() override;
  Status Close() override;
  bool HasOtherLinks() const override { return false; }
  // The image's own reach on its host medium; where it is in reach and the
  // host shows its extents, the extents under the file's clusters are noted.
  bool DataOutOfReach() const override { return DataReach() != ReachLimit::kInReach; }
  ReachLimit DataReach() const override;
  // The extents under the file's clusters again, compared with those noted.
  bool LayoutKept() override;
  Status Sync() override;
  // Every byte of the chain past the size: the rest of the last cluster,
  // and every cluster of a chain longer than the size needs.
  Status FillSlack(uint8_t fill, int64_t& covered) override;
  // Syncs the image, then reads the file's clusters back from it past the
  // host's cache: to the chain's end, slack included, when `length` reaches
  // the size.
  Status VerifyFill(int64_t length, uint8_t fill, bool& same) override;

 private:
  // 0 when the handle may write: open, for writing, on a writable image.
  Status MayWrite() const;

  std::shared_ptr<FatVolume> volume_;
  FatEntryRef entry_;
  std::vector<uint32_t> chain_;
  std::shared_ptr<FatSlotBytes> seen_;
  bool forWriting_;
  bool open_ = true;
  bool unsynced_ = true;  // written since the last sync, or never synced
  uint64_t size_;
  uint64_t position_ = 0;
  // The image ranges of the file's clusters, in order, and the host's
  // extents under them before the overwrite.
  mutable std::vector<ByteRange> ranges_;
  mutable std::optional<ExtentMap> layout_;
};

// A file of an image read in sequence.
class FatTextReader : public TextHandle {
 public:
  FatTextReader(std::shared_ptr<FatVolume> volume, std::vector<uint32_t> chain, uint64_t size);

  Status Read(uint8_t* buf, size_t capacity, size_t& got) override;
  Status Write(const char* data, size_t count, size_t& written) override;
  Status Flush() override { return dos_error::kOk; }
  Status Close() override { return dos_error::kOk; }

 private:
  std::shared_ptr<FatVolume> volume_;
  std::vector<uint32_t> chain_;
  uint64_t size_;
  uint64_t position_ = 0;
};

// A file of an image written as a text: bytes go to its end, and clusters
// are taken from the FAT as it grows. The FAT copies, the FAT32 free count
// and then the size and first cluster in the slot are brought up to date by
// Flush and Close, so the image is whole after every flush. Bytes written
// but not yet flushed lie in clusters that the medium still shows free.
// A full volume makes a write come up short.
class FatTextWriter : public TextHandle {
 public:
  // `entry` is an empty file (first cluster 0, size 0).
  FatTextWriter(std::shared_ptr<FatVolume> volume, FatEntryRef entry);
  ~FatTextWriter() override;

  Status Read(uint8_t* buf, size_t capacity, size_t& got) override;
  Status Write(const char* data, size_t count, size_t& written) override;
  Status Flush() override;
  Status Close() override;

 private:
  std::shared_ptr<FatVolume> volume_;
  FatEntryRef entry_;
  std::vector<uint32_t> chain_;
  uint64_t size_ = 0;
  bool open_ = true;
  bool dirty_ = false;
};

}  // namespace nv
