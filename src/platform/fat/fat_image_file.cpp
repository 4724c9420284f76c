#include "platform/fat/fat_image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/disk/drive.h"

namespace nv {

namespace {

// Takes the image for this run alone: an exclusive lock on the whole file
// for a writable image, a shared one for a read-only image. Both kinds that
// other programs take: an open file description lock (which conflicts with
// POSIX record locks too) and a flock lock. False when another holder has
// either; a file system that keeps no locks does not stop the run.
bool LockImage(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES)) return false;
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return false;
  return true;
}

// The image's change time and size as fstat gives them.
bool ReadMark(int fd, timespec& changed, int64_t& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  changed = st.st_ctim;
  size = static_cast<int64_t>(st.st_size);
  return true;
}

}  // namespace

bool FatImageFile::Open(const std::string& path, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  // A file without any write permission stays untouched even for a user
  // (root) whom the host would let write it.
  bool wantWrite = (st.st_mode & 0222) != 0;
  UniqueFd fd;
  if (wantWrite) {
    fd.Reset(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid() && errno != EACCES && errno != EROFS && errno != EPERM) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!fd.valid()) {
    fd.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    readOnly_ = true;
  }
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  if (!LockImage(fd.get(), !readOnly_)) {
    error = path + ": the image is in use by another program (it holds a lock on it)";
    return false;
  }
  fd_ = std::move(fd);
  size_ = static_cast<uint64_t>(st.st_size);
  // What the run reads from here on is compared with this state.
  mark_.changed = st.st_ctim;
  mark_.size = static_cast<int64_t>(st.st_size);
  return true;
}

Status FatImageFile::CheckUnchanged() {
  if (changedByOther_) return dos_error::kImageChanged;
  Mark now;
  if (!ReadMark(fd_.get(), now.changed, now.size)) return Status(dos_error::kDeviceError, errno);
  if (now.size != mark_.size || now.changed.tv_sec != mark_.changed.tv_sec ||
      now.changed.tv_nsec != mark_.changed.tv_nsec) {
    changedByOther_ = true;
    return dos_error::kImageChanged;
  }
  return dos_error::kOk;
}

void FatImageFile::MarkOwnWrites() {
  // Should fstat fail, the old mark stays: the next check then fails or
  // finds the image changed, and nothing more is written.
  Mark now;
  if (ReadMark(fd_.get(), now.changed, now.size)) mark_ = now;
}

FatImageFile::WriteBatch::WriteBatch(FatImageFile& image) : image_(image) { ++image_.batches_; }

FatImageFile::WriteBatch::~WriteBatch() {
  if (--image_.batches_ > 0) return;
  if (image_.batchWrote_) image_.MarkOwnWrites();
  image_.batchChecked_ = false;
  image_.batchWrote_ = false;
}

Status FatImageFile::Read(uint64_t offset, void* buf, size_t count) const {
  if (offset > size_ || count > size_ - offset) return dos_error::kDeviceError;
  auto* p = static_cast<uint8_t*>(buf);
  while (count > 0) {
    ssize_t n = pread(fd_.get(), p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status(dos_error::kDeviceError, errno);
    if (n == 0) return dos_error::kDeviceError;
    p += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return dos_error::kOk;
}

Status FatImageFile::ReadFromMedium(uint64_t offset, void* buf, size_t count) const {
  if (offset > size_ || count > size_ - offset) return dos_error::kDeviceError;
  ::posix_fadvise(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(count),
                  POSIX_FADV_DONTNEED);
  return Read(offset, buf, count);
}

Status FatImageFile::Write(uint64_t offset, const void* data, size_t count) {
  if (readOnly_) return dos_error::kWriteProtected;
  if (offset > size_ || count > size_ - offset) return dos_error::kDeviceError;
  if (batches_ == 0 || !batchChecked_) {
    Status rc = CheckUnchanged();
    if (rc != 0) return rc;
    batchChecked_ = batches_ > 0;
  }
  // Whatever part of it went out, the write moved the change time.
  WriteBatch batch(*this);
  batchWrote_ = true;
  const auto* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    ssize_t n = pwrite(fd_.get(), p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return Status(errno == EROFS ? dos_error::kWriteProtected : dos_error::kDeviceError, errno);
    if (n == 0) return dos_error::kDeviceError;
    p += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return dos_error::kOk;
}

Status FatImageFile::Sync() {
  if (readOnly_) return dos_error::kOk;
  while (fdatasync(fd_.get()) != 0) {
    if (errno != EINTR) return Status(dos_error::kDeviceError, errno);
  }
  return dos_error::kOk;
}

ReachLimit FatImageFile::DataReach() const {
  if (!reach_) {
    struct stat st {};
    if (!fd_.valid() || fstat(fd_.get(), &st) != 0) {
      reach_ = ReachLimit::kInReach;
    } else {
      const long type = FsTypeOf(fd_.get());
      HostDataReach reach =
          AskDataReach(fd_.get(), static_cast<uint64_t>(st.st_ino), type,
                       static_cast<int64_t>(st.st_size), MountJournalsData(st.st_dev, type));
      reach_ = reach.limit;
      mapped_ = reach.map.has_value();
    }
  }
  return *reach_;
}

std::optional<ExtentMap> FatImageFile::MapRange(uint64_t start, uint64_t length) const {
  if (!Mapped()) return std::nullopt;
  return MapExtents(fd_.get(), start, length);
}

}  // namespace nv
