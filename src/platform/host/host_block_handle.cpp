#include "platform/host/host_block_handle.h"

#include <linux/magic.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/disk/fd_text_handle.h"
#include "platform/disk/fill_check.h"
#include "platform/disk/flush_rule.h"
#include "platform/disk/medium_facts.h"

namespace nv {

FileSystemKind DirectoryFsType(int dirFd, dev_t dirDev, FsTypeCache& cache) {
  auto known = cache.find(dirDev);
  if (known != cache.end()) return known->second;
  FileSystemKind kind;
  kind.fsType = FsTypeOf(dirFd);
  if (kind.fsType == 0) return kind;
  const MediumFacts facts = DescribeMedium("/proc/self/fd/" + std::to_string(dirFd));
  kind.rule = DurabilityOf(facts).rule;
  kind.journalsData = facts.fileSystem == "ext4" && facts.HasOption("data=journal");
  cache.emplace(dirDev, kind);
  return kind;
}

namespace {

// The size of the reads that verify an overwrite: larger reads keep more of
// the device busy at once (4 MiB read back a GiB about a quarter faster
// than 1 MiB here).
constexpr size_t kVerifyChunk = size_t{4} << 20;

// A descriptor for reading the file behind `fd` past the page cache: the
// same file opened again through /proc with O_DIRECT, checked to be the same
// inode. Invalid when /proc is missing or the file system refuses direct I/O.
UniqueFd OpenDirect(int fd, dev_t dev, ino_t ino) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  UniqueFd direct(::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!direct.valid() || ::fstat(direct.get(), &st) != 0 || st.st_dev != dev || st.st_ino != ino)
    return UniqueFd();
  return direct;
}

// Reads bytes [start, end) of the file through fd into aligned chunks and
// compares each byte with fill. Reads start at an aligned offset so they
// also suit a descriptor opened with O_DIRECT. `refused` when a read is
// refused with EINVAL (direct I/O the file system does not take), so the
// caller can read the range again through the page cache.
Status CompareRange(int fd, int64_t start, int64_t end, uint8_t fill, AlignedBuffer& buffer,
                    bool& same, bool& refused) {
  refused = false;
  const auto align = static_cast<int64_t>(AlignedBuffer::kAlignment);
  int64_t offset = start / align * align;
  while (offset < end) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(buffer.size()), (end - offset + align - 1) / align * align));
    ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL) {
      refused = true;
      return dos_error::kOk;
    }
    if (n < 0) return Status::FromErrno(errno);
    if (n == 0) {
      same = false;  // the file ends before the data it was written with
      return dos_error::kOk;
    }
    const int64_t from = std::max(offset, start);
    const int64_t to = std::min(offset + n, end);
    if (to > from &&
        !AllBytesAre(buffer.data() + (from - offset), static_cast<size_t>(to - from), fill)) {
      same = false;
      return dos_error::kOk;
    }
    offset += n;
  }
  return dos_error::kOk;
}

}  // namespace

Status HostBlockHandle::ReadStatus(struct stat& st) const {
  if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0) return Status::FromErrno(errno);
  sameFile_ = S_ISREG(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_;
  nlink_ = st.st_nlink;
  statusCurrent_ = true;
  return dos_error::kOk;
}

Status HostBlockHandle::Check() const {
  if (checked_ < 0) {
    struct stat st {};
    if (Status rc = ReadStatus(st); rc != 0) return rc;
    checked_ = sameFile_ ? dos_error::kOk : dos_error::kAccessDenied;
    size_ = static_cast<int64_t>(st.st_size);
  }
  return Status(checked_);
}

bool HostBlockHandle::StillTheFileFound() const {
  return Check() == dos_error::kOk && sameFile_ && nlink_ <= links_;
}

Status HostBlockHandle::CheckLinksBeforeCut() {
  if (!StatusCurrent()) {
    struct stat st {};
    if (Status rc = ReadStatus(st); rc != 0) return rc;
  }
  // A file unlinked meanwhile (renamed over) has fewer names: cutting it
  // reaches no name. One that gained a name would empty that name too.
  return sameFile_ && nlink_ <= links_ ? dos_error::kOk : dos_error::kEntryChanged;
}

Status HostBlockHandle::Seek(int64_t position) {
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (Status rc = Check(); rc != 0) return rc;
  if (position < 0) return dos_error::kDeviceError;
  position_ = position;
  return dos_error::kOk;
}

Status HostBlockHandle::Write(const uint8_t* data, size_t count, size_t& written) {
  written = 0;
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (Status rc = Check(); rc != 0) return rc;
  if (!writable_) return dos_error::kAccessDenied;
  // What direct I/O can take goes around the page cache straight to the
  // device, so the sync before the cut finds no data left to write; the
  // rest, and everything where the file system refuses direct I/O, goes
  // through the cache.
  const size_t direct = DirectPart(data, count);
  if (direct > 0 && UseDirect(true)) {
    size_t done = 0;
    Status rc = WriteAt(data, direct, done);
    if (rc != 0 && done == 0 && rc.hostErrno() == EINVAL) {
      // The device wants a larger alignment than the one taken: from here
      // on this file is written through the cache.
      directRefused_ = true;
    } else {
      // A full medium can refuse a whole direct write that would partly
      // fit: the cache then takes what still fits.
      written = done;
      if (rc != 0) return rc;
    }
  }
  if (written == count) return dos_error::kOk;
  UseDirect(false);
  const int64_t start = position_;
  size_t done = 0;
  Status rc = WriteAt(data + written, count - written, done);
  written += done;
  // What goes through the cache starts its writeback at once, so the device
  // works while the next write is prepared, and the wait before the cut
  // finds it done; WriteOut's own write starts what this could not.
  if (done > 0)
    ::sync_file_range(fd_.get(), static_cast<off_t>(start), static_cast<off_t>(done),
                      SYNC_FILE_RANGE_WRITE);
  return rc;
}

Status HostBlockHandle::WriteAt(const uint8_t* data, size_t count, size_t& written) {
  written = 0;
  while (written < count) {
    ssize_t n = ::pwrite(fd_.get(), data + written, count - written,
                         static_cast<off_t>(position_ + static_cast<int64_t>(written)));
    if (n > 0) {
      written += static_cast<size_t>(n);
      unsynced_ = true;
      statusCurrent_ = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full medium, a quota or the file-size limit (ulimit -f): what was
    // written is a short write.
    if (n == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
    Status rc = Status::FromErrno(errno);
    position_ += static_cast<int64_t>(written);
    return rc;
  }
  position_ += static_cast<int64_t>(written);
  return dos_error::kOk;
}

size_t HostBlockHandle::DirectPart(const uint8_t* data, size_t count) const {
  if (directRefused_ || size_ <= kDirectFileLeast || position_ % kDirectAlign != 0 ||
      reinterpret_cast<uintptr_t>(data) % kDirectAlign != 0)
    return 0;
  const size_t part = count - count % kDirectAlign;
  return part >= kDirectLeast ? part : 0;
}

bool HostBlockHandle::UseDirect(bool on) {
  if (directOn_ == on) return true;
  if (on && directRefused_) return false;
  const int flags = ::fcntl(fd_.get(), F_GETFL);
  if (flags < 0 ||
      ::fcntl(fd_.get(), F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT)) != 0) {
    // A file system without direct I/O (tmpfs, say) refuses the flag.
    if (on) directRefused_ = true;
    return false;
  }
  directOn_ = on;
  return true;
}

Status HostBlockHandle::Truncate() {
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (Status rc = Check(); rc != 0) return rc;
  if (!writable_) return dos_error::kAccessDenied;
  // The overwritten data must reach the medium before the cut, or the
  // kernel may drop the dirty pages and leave the old contents on disk.
  if (unsynced_) {
    if (Status rc = Sync(); rc != 0) return rc;
  }
  if (Status rc = CheckLinksBeforeCut(); rc != 0) return rc;
  while (::ftruncate(fd_.get(), static_cast<off_t>(position_)) != 0) {
    if (errno != EINTR) return Status::FromErrno(errno);
  }
  return dos_error::kOk;
}

Status HostBlockHandle::Close() {
  int fd = fd_.release();
  if (fd < 0) return dos_error::kFileNotOpen;
  if (::close(fd) != 0 && errno != EINTR) return Status::FromErrno(errno);
  return dos_error::kOk;
}

bool HostBlockHandle::HasOtherLinks() const { return Check() == dos_error::kOk && nlink_ > 1; }

int64_t HostBlockHandle::LinkCount() const {
  return Check() == dos_error::kOk ? static_cast<int64_t>(nlink_) : 1;
}

ReachLimit HostBlockHandle::DataReach() const {
  if (Check() != dos_error::kOk) return ReachLimit::kInReach;
  HostDataReach reach =
      AskDataReach(fd_.get(), static_cast<uint64_t>(ino_), fsType_, size_, journaled_);
  noHoles_ = reach.noHoles;
  layout_ = std::move(reach.map);
  return reach.limit;
}

bool HostBlockHandle::LayoutKept() {
  // Without a map before, the file system keeps data in place.
  if (!layout_) return true;
  const std::optional<ExtentMap> now = MapExtents(fd_.get(), 0, UINT64_MAX);
  // The data as long as the file was when the map was read; what it gained
  // since was not in that map.
  return now && SameLayout(*layout_, *now, {ByteRange{0, static_cast<uint64_t>(size_)}});
}

BlockHandle::DataRegion HostBlockHandle::NextData(int64_t from) {
  // The allocated block count cannot tell a file without holes: space kept
  // beyond the end (fallocate --keep-size) counts as well, and a write into
  // a hole of such a file needs a block that a full disk does not have.
  const DataRegion rest{from, kNoMoreData};
  if (Check() != dos_error::kOk) return rest;
  // What the file gained past that length since is searched as any file.
  if (noHoles_ && from < size_) return {from, size_};
  off_t end = ::lseek(fd_.get(), static_cast<off_t>(from), SEEK_HOLE);
  if (end < 0) return errno == ENXIO ? DataRegion{kNoMoreData, kNoMoreData} : rest;
  if (end > from) return {from, static_cast<int64_t>(end)};
  off_t start = ::lseek(fd_.get(), static_cast<off_t>(from), SEEK_DATA);
  if (start < 0) return errno == ENXIO ? DataRegion{kNoMoreData, kNoMoreData} : rest;
  end = ::lseek(fd_.get(), start, SEEK_HOLE);
  if (end < 0 || end <= start) return {static_cast<int64_t>(start), kNoMoreData};
  return {static_cast<int64_t>(start), static_cast<int64_t>(end)};
}

std::optional<int64_t> HostBlockHandle::CurrentLength() {
  struct stat st {};
  if (Check() != dos_error::kOk || ReadStatus(st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

Status HostBlockHandle::Sync() {
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (!writable_) return dos_error::kAccessDenied;
  while (::fdatasync(fd_.get()) != 0) {
    if (errno != EINTR) return Status::FromErrno(errno);
  }
  unsynced_ = false;
  statusCurrent_ = false;
  return dos_error::kOk;
}

Status HostBlockHandle::WriteOut() {
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (!writable_) return dos_error::kAccessDenied;
  // The file's dirty pages go to the device and are waited for; the data of
  // direct writes is there already. What stays in the device's own cache is
  // flushed before the journal commits the cut, where the rule says the
  // journal orders; an overwrite in place changes no metadata that the data
  // needs.
  constexpr unsigned kWaitForAll =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  while (::sync_file_range(fd_.get(), 0, 0, kWaitForAll) != 0) {
    if (errno == EINTR) continue;
    // A file system without it (or a descriptor it refuses) syncs whole.
    if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS) return Sync();
    return Status::FromErrno(errno);
  }
  if (rule_ == FlushRule::kJournalOrders) unsynced_ = false;
  return dos_error::kOk;
}

Status HostBlockHandle::VerifyFill(int64_t length, uint8_t fill, bool& same) {
  same = false;
  if (fd_.get() < 0) return dos_error::kFileNotOpen;
  if (Status rc = Check(); rc != 0) return rc;
  AlignedBuffer buffer(static_cast<size_t>(std::min<int64_t>(length, kVerifyChunk)));
  if (!buffer.valid()) return dos_error::kNotEnoughMemory;
  UniqueFd direct = OpenDirect(fd_.get(), dev_, ino_);
  bool dropped = false;
  // Through the cache only once its pages are gone, so the bytes come from
  // the medium.
  auto dropCache = [&] {
    if (!dropped) ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_DONTNEED);
    dropped = true;
  };
  if (!direct.valid()) dropCache();
  // The search for data ends at the file's end: a file that ends before the
  // length it was overwritten to does not read back.
  const std::optional<int64_t> now = CurrentLength();
  if (!now || *now < length) return dos_error::kOk;
  same = true;
  for (int64_t at = 0; at < length && same;) {
    DataRegion data = NextData(at);
    if (data.start >= length) break;
    const int64_t end = std::min(data.end, length);
    bool refused = true;
    Status rc;
    if (direct.valid())
      rc = CompareRange(direct.get(), data.start, end, fill, buffer, same, refused);
    if (rc == 0 && refused) {
      direct = UniqueFd();
      dropCache();
      rc = CompareRange(fd_.get(), data.start, end, fill, buffer, same, refused);
    }
    if (rc == 0 && refused) rc = dos_error::kDeviceError;
    if (rc != 0) {
      same = false;
      return rc;
    }
    at = end;
  }
  return dos_error::kOk;
}

}  // namespace nv
