#pragma once

#include <memory>
#include <vector>

#include "platform/drive.h"
#include "platform/fat_volume.h"

namespace nv {

// A file of an image opened for block access. Writes go in place into the
// clusters the file already has; a write beyond its size comes up short.
// The cut frees the clusters past the new length after the written data
// has been synced to the medium.
class FatBlockHandle : public BlockHandle {
 public:
  // `chain` is the file's checked cluster chain, long enough for its size.
  FatBlockHandle(std::shared_ptr<FatVolume> volume, FatEntryRef entry,
                 std::vector<uint32_t> chain, bool forWriting);
  ~FatBlockHandle() override;

  int Seek(int64_t position) override;
  int Write(const uint8_t* data, size_t count, size_t& written) override;
  int Truncate() override;
  int Close() override;
  bool HasOtherLinks() const override { return false; }

 private:
  std::shared_ptr<FatVolume> volume_;
  FatEntryRef entry_;
  std::vector<uint32_t> chain_;
  bool forWriting_;
  bool open_ = true;
  uint64_t size_;
  uint64_t position_ = 0;
};

// A file of an image read in sequence.
class FatTextReader : public TextHandle {
 public:
  FatTextReader(std::shared_ptr<FatVolume> volume, std::vector<uint32_t> chain, uint64_t size);

  int Read(uint8_t* buf, size_t capacity, size_t& got) override;
  int Write(const char* data, size_t count, size_t& written) override;
  int Flush() override { return dos_error::kOk; }
  int Close() override { return dos_error::kOk; }

 private:
  std::shared_ptr<FatVolume> volume_;
  std::vector<uint32_t> chain_;
  uint64_t size_;
  uint64_t position_ = 0;
};

}  // namespace nv
