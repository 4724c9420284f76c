#include "platform/fat/fat_file_handles.h"

#include <algorithm>
#include <cstring>

#include "platform/disk/fill_check.h"

namespace nv {

namespace {

// The image offset of byte `position` of a file and how many bytes of the
// file follow it in the same cluster.
void Locate(const FatGeometry& g, const std::vector<uint32_t>& chain, uint64_t position,
            uint64_t& offset, size_t& inCluster) {
  uint64_t cb = g.ClusterBytes();
  uint64_t within = position % cb;
  offset = g.ClusterOffset(chain[position / cb]) + within;
  inCluster = static_cast<size_t>(cb - within);
}

}  // namespace

FatBlockHandle::FatBlockHandle(std::shared_ptr<FatVolume> volume, FatEntryRef entry,
                               std::vector<uint32_t> chain, bool forWriting,
                               std::shared_ptr<FatSlotBytes> seen)
    : volume_(std::move(volume)),
      entry_(std::move(entry)),
      chain_(std::move(chain)),
      seen_(std::move(seen)),
      forWriting_(forWriting),
      size_(fat_slot::Size(entry_.raw.data())) {
  volume_->MarkOpen(entry_.Key());
}

// A handle closed by going out of scope has no caller left to tell; a run
// that looks at the outcome closes it itself.
FatBlockHandle::~FatBlockHandle() { static_cast<void>(Close()); }

Status FatBlockHandle::Seek(int64_t position) {
  if (!open_) return dos_error::kFileNotOpen;
  if (position < 0) return dos_error::kAccessDenied;
  position_ = static_cast<uint64_t>(position);
  return dos_error::kOk;
}

Status FatBlockHandle::MayWrite() const {
  if (!open_) return dos_error::kFileNotOpen;
  if (!forWriting_) return dos_error::kAccessDenied;
  if (volume_->Image().ReadOnly()) return dos_error::kWriteProtected;
  return dos_error::kOk;
}

Status FatBlockHandle::Write(const uint8_t* data, size_t count, size_t& written) {
  written = 0;
  if (Status rc = MayWrite(); rc != 0) return rc;
  FatImageFile::WriteBatch batch(volume_->Image());
  const FatGeometry& g = volume_->Geometry();
  while (written < count && position_ < size_) {
    uint64_t offset;
    size_t room;
    Locate(g, chain_, position_, offset, room);
    size_t n = static_cast<size_t>(std::min<uint64_t>({count - written, room, size_ - position_}));
    unsynced_ = true;
    Status rc = volume_->Image().Write(offset, data + written, n);
    if (rc != 0) return rc;
    written += n;
    position_ += n;
  }
  return dos_error::kOk;
}

ReachLimit FatBlockHandle::DataReach() const {
  const FatImageFile& image = volume_->Image();
  const ReachLimit limit = image.DataReach();
  if (limit != ReachLimit::kInReach || !image.Mapped() || chain_.empty()) return limit;
  // The clusters as runs of the image, in order and joined where they meet.
  const FatGeometry& g = volume_->Geometry();
  ranges_.clear();
  for (uint32_t cluster : chain_) {
    const uint64_t at = g.ClusterOffset(cluster);
    // A chain mostly runs on: one range for each run of clusters.
    if (!ranges_.empty() && ranges_.back().end == at) {
      ranges_.back().end += g.ClusterBytes();
    } else {
      ranges_.push_back({at, at + g.ClusterBytes()});
    }
  }
  std::sort(ranges_.begin(), ranges_.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  size_t kept = 0;
  for (const ByteRange& r : ranges_) {
    if (kept > 0 && ranges_[kept - 1].end >= r.start) {
      ranges_[kept - 1].end = std::max(ranges_[kept - 1].end, r.end);
    } else {
      ranges_[kept++] = r;
    }
  }
  ranges_.resize(kept);
  layout_ = image.MapRange(ranges_.front().start, ranges_.back().end - ranges_.front().start);
  // A host that mapped the image as a whole but not this range cannot tell.
  return layout_ ? limit : ReachLimit::kCannotTell;
}

bool FatBlockHandle::LayoutKept() {
  if (!layout_) return true;
  const std::optional<ExtentMap> now =
      volume_->Image().MapRange(ranges_.front().start, ranges_.back().end - ranges_.front().start);
  return now && SameLayout(*layout_, *now, ranges_);
}

Status FatBlockHandle::Sync() {
  if (!open_) return dos_error::kFileNotOpen;
  if (!forWriting_) return dos_error::kAccessDenied;
  Status rc = volume_->Image().Sync();
  if (rc == 0) unsynced_ = false;
  return rc;
}

Status FatBlockHandle::FillSlack(uint8_t fill, int64_t& covered) {
  covered = 0;
  if (Status rc = MayWrite(); rc != 0) return rc;
  FatImageFile::WriteBatch batch(volume_->Image());
  const FatGeometry& g = volume_->Geometry();
  const uint64_t held = chain_.size() * uint64_t{g.ClusterBytes()};
  const std::vector<uint8_t> block(g.ClusterBytes(), fill);
  for (uint64_t at = size_; at < held;) {
    uint64_t offset;
    size_t room;
    Locate(g, chain_, at, offset, room);
    unsynced_ = true;
    Status rc = volume_->Image().Write(offset, block.data(), room);
    if (rc != 0) return rc;
    at += room;
    covered += static_cast<int64_t>(room);
  }
  return dos_error::kOk;
}

Status FatBlockHandle::Truncate() {
  if (!open_) return dos_error::kFileNotOpen;
  if (!forWriting_) return dos_error::kAccessDenied;
  FatVolume& v = *volume_;
  if (v.Image().ReadOnly()) return dos_error::kWriteProtected;
  if (position_ >= size_) return dos_error::kOk;  // nothing to cut
  FatImageFile::WriteBatch batch(v.Image());
  // The slot must still hold this file, or the chain is no longer its own.
  Status rc = v.Reread(entry_);
  if (rc != 0) return Status(dos_error::kDeviceError, rc.hostErrno());
  // The overwritten data reaches the medium before its clusters are freed.
  if (unsynced_) {
    rc = Sync();
    if (rc != 0) return rc;
  }

  const FatGeometry& g = v.Geometry();
  size_t keep = static_cast<size_t>((position_ + g.ClusterBytes() - 1) / g.ClusterBytes());
  // The slot first: should the FAT write fail, the freed clusters are only
  // lost, never shared with the file.
  if (keep < chain_.size()) {
    rc = v.Table().MarkFreeCountUnknown();
    if (rc != 0) return rc;
  }
  fat_slot::SetSize(entry_.raw.data(), static_cast<uint32_t>(position_));
  if (keep == 0) fat_slot::SetFirstCluster(entry_.raw.data(), g.fatType, 0);
  rc = entry_.dir.WriteSlot(v.Image(), entry_.slot, entry_.raw.data());
  if (rc != 0) return rc;
  // The entry the search found, as the run has left it.
  if (seen_) *seen_ = entry_.raw;
  std::vector<uint32_t> freed(chain_.begin() + static_cast<ptrdiff_t>(keep), chain_.end());
  if (keep > 0) v.Table().EndChainAt(chain_[keep - 1]);
  v.Table().Free(freed);
  chain_.resize(keep);
  size_ = position_;
  return v.Table().Flush();
}

Status FatBlockHandle::VerifyFill(int64_t length, uint8_t fill, bool& same) {
  same = false;
  if (!open_) return dos_error::kFileNotOpen;
  FatVolume& v = *volume_;
  if (Status rc = v.Image().Sync(); rc != 0) return rc;
  const FatGeometry& g = v.Geometry();
  // An overwrite that reached the size filled the slack too (FillSlack).
  const uint64_t held = chain_.size() * uint64_t{g.ClusterBytes()};
  const uint64_t end =
      length >= 0 && static_cast<uint64_t>(length) >= size_
          ? held
          : std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(length, 0)), size_);
  // Reads of up to kChunk bytes, each over clusters that follow each other
  // in the image.
  constexpr size_t kChunk = size_t{1} << 20;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(end, kChunk)));
  uint64_t position = 0;
  while (position < end) {
    uint64_t offset;
    size_t room;
    Locate(g, chain_, position, offset, room);
    uint64_t run = std::min<uint64_t>(room, end - position);
    for (;;) {
      const uint64_t next = position + run;
      if (next >= end || run >= kChunk) break;
      uint64_t nextOffset;
      size_t nextRoom;
      Locate(g, chain_, next, nextOffset, nextRoom);
      if (nextOffset != offset + run) break;
      run += std::min<uint64_t>(nextRoom, end - next);
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(run, buffer.size()));
    if (Status rc = v.Image().ReadFromMedium(offset, buffer.data(), n); rc != 0) return rc;
    if (!AllBytesAre(buffer.data(), n, fill)) return dos_error::kOk;
    position += n;
  }
  same = true;
  return dos_error::kOk;
}

Status FatBlockHandle::Close() {
  if (!open_) return dos_error::kOk;
  open_ = false;
  volume_->MarkClosed(entry_.Key());
  return dos_error::kOk;
}

FatTextReader::FatTextReader(std::shared_ptr<FatVolume> volume, std::vector<uint32_t> chain,
                             uint64_t size)
    : volume_(std::move(volume)), chain_(std::move(chain)), size_(size) {}

Status FatTextReader::Read(uint8_t* buf, size_t capacity, size_t& got) {
  got = 0;
  const FatGeometry& g = volume_->Geometry();
  while (got < capacity && position_ < size_) {
    uint64_t offset;
    size_t room;
    Locate(g, chain_, position_, offset, room);
    size_t n = static_cast<size_t>(std::min<uint64_t>({capacity - got, room, size_ - position_}));
    Status rc = volume_->Image().Read(offset, buf + got, n);
    if (rc != 0) return rc;
    got += n;
    position_ += n;
  }
  return dos_error::kOk;
}

Status FatTextReader::Write(const char*, size_t, size_t& written) {
  written = 0;
  return dos_error::kAccessDenied;
}

FatTextWriter::FatTextWriter(std::shared_ptr<FatVolume> volume, FatEntryRef entry)
    : volume_(std::move(volume)), entry_(std::move(entry)) {
  volume_->MarkOpen(entry_.Key());
}

// A writer left open (the program ending on a failure) still leaves the
// image whole.
FatTextWriter::~FatTextWriter() { static_cast<void>(Close()); }

Status FatTextWriter::Read(uint8_t*, size_t, size_t& got) {
  got = 0;
  return dos_error::kAccessDenied;
}

Status FatTextWriter::Write(const char* data, size_t count, size_t& written) {
  written = 0;
  if (!open_) return dos_error::kFileNotOpen;
  FatVolume& v = *volume_;
  if (v.Image().ReadOnly()) return dos_error::kWriteProtected;
  FatImageFile::WriteBatch batch(v.Image());
  const FatGeometry& g = v.Geometry();
  constexpr uint64_t kMaxSize = 0xFFFFFFFF;  // what a slot's size field holds
  while (written < count && size_ < kMaxSize) {
    if (size_ == chain_.size() * uint64_t{g.ClusterBytes()}) {
      uint32_t c = v.Table().Allocate(chain_.empty() ? 0 : chain_.back());
      if (c == 0) break;  // the volume is full
      chain_.push_back(c);
      dirty_ = true;
    }
    uint64_t offset;
    size_t room;
    Locate(g, chain_, size_, offset, room);
    size_t n = static_cast<size_t>(std::min<uint64_t>({count - written, room, kMaxSize - size_}));
    Status rc = v.Image().Write(offset, data + written, n);
    if (rc != 0) return rc;
    written += n;
    size_ += n;
    dirty_ = true;
  }
  return dos_error::kOk;
}

Status FatTextWriter::Flush() {
  if (!open_) return dos_error::kFileNotOpen;
  if (!dirty_) return dos_error::kOk;
  FatVolume& v = *volume_;
  FatImageFile::WriteBatch batch(v.Image());
  // The FAT first: should the slot write fail, the new clusters are only
  // lost, and no slot ever points at clusters the FAT shows free. The free
  // count is set once the slot names them.
  Status rc = v.Table().Flush(false);
  if (rc != 0) return rc;
  // The slot as it stands now, as long as nothing but its attributes has
  // changed since this writer wrote it last.
  uint8_t now[kFatSlotSize];
  rc = entry_.dir.ReadSlot(v.Image(), entry_.slot, now);
  if (rc != 0) return rc;
  if (!fat_slot::SameButAttr(now, entry_.raw.data())) return dos_error::kDeviceError;
  const FatGeometry& g = v.Geometry();
  fat_slot::SetFirstCluster(now, g.fatType, chain_.empty() ? 0 : chain_.front());
  fat_slot::SetSize(now, static_cast<uint32_t>(size_));
  fat_slot::SetTimes(now, FatTimestampNow(), false);
  rc = entry_.dir.WriteSlot(v.Image(), entry_.slot, now);
  if (rc != 0) return rc;
  std::memcpy(entry_.raw.data(), now, kFatSlotSize);
  dirty_ = false;
  return v.Table().SettleFreeCount();
}

Status FatTextWriter::Close() {
  if (!open_) return dos_error::kOk;
  Status rc = Flush();
  open_ = false;
  volume_->MarkClosed(entry_.Key());
  return rc;
}

}  // namespace nv
