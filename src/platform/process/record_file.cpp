#include "platform/process/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/posix/write_all.h"

namespace nv {

bool RecordFile::Create(const std::string& path, std::string& error) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    // Saved first, because building the message below may change errno.
    const int err = errno;
    error = "--record: cannot create " + path + ": " + std::strerror(err);
    if (err == EEXIST) error += " (a record is never written over an existing file)";
    if (err == ELOOP) error += " (a symbolic link, which a record never follows)";
    return false;
  }
  // Members change only on success, so a failed Create leaves them as they were.
  fd_ = std::move(fd);
  path_ = path;
  return true;
}

int RecordFile::AppendLine(std::string_view line) {
  if (!fd_.valid()) return EBADF;
  std::string text(line);
  text += '\n';
  size_t written = 0;
  return WriteAll(fd_.get(), text.data(), text.size(), written);
}

namespace {

int Flush(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int RecordFile::WriteLine(std::string_view line) {
  if (int rc = AppendLine(line); rc != 0) return rc;
  return Flush(fd_.get());
}

void RecordFile::StartWriteOut() {
  // A failure shows again in WriteOut's wait.
  if (fd_.valid()) ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

int RecordFile::WriteOut(bool flush) {
  if (!fd_.valid()) return EBADF;
  if (flush) return Flush(fd_.get());
  constexpr unsigned kWaitForAll =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  while (::sync_file_range(fd_.get(), 0, 0, kWaitForAll) != 0) {
    if (errno == EINTR) continue;
    // Where it is refused, a whole flush.
    if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS) return Flush(fd_.get());
    return errno;
  }
  return 0;
}

int RecordFile::SyncMedium() {
  if (!fd_.valid()) return EBADF;
  return ::syncfs(fd_.get()) == 0 ? 0 : errno;
}

std::string UtcTimestampNow() {
  const std::time_t now = std::time(nullptr);
  struct tm utc {};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace nv
