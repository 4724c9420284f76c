#pragma once

#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"

namespace nv {

// The file of a run's record: lines of text, each on the disk (written and
// synced) before the call that wrote it returns, so a line that is in the
// file tells of something that happened.
class RecordFile {
 public:
  // Creates the file. A file already there, whatever it is (a link
  // included, which is never followed), is left as it is and refused: a
  // record is never written over another one, nor through a link into a
  // file somebody else chose. False with the reason in `error`.
  bool Create(const std::string& path, std::string& error);
  bool IsOpen() const { return fd_.valid(); }
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // Writes the line and a line feed, then fdatasync. 0, or the errno of the
  // failure.
  int WriteLine(std::string_view line);
  // Starts sending what was written to the device, without waiting.
  void StartWriteOut();
  // Waits until the device has everything written (sync_file_range),
  // without flushing the device's cache: where the file system's journal
  // orders later changes behind written-out data, that is enough for the
  // lines to come first. `flush`: fdatasync instead, for a file system
  // without such an order.
  int WriteOut(bool flush);
  // Writes the line and a line feed only; a later flush or sync brings it
  // to the medium.
  int AppendLine(std::string_view line);
  // Brings the whole file system that holds the record to the medium
  // (syncfs). 0, or the errno.
  int SyncMedium();

 private:
  UniqueFd fd_;
  std::string path_;
};

// The time now in UTC as ISO 8601 with seconds, e.g. "2026-12-24T17:20:01Z".
std::string UtcTimestampNow();

}  // namespace nv
