#pragma once

#include <cstdint>

#include "platform/disk/drive.h"

namespace nv {

// A text file on a host file descriptor. Reads and writes retry interrupted
// calls; a write that meets a full disk or quota stops and reports the bytes
// written so far. The descriptor is closed by Close() only when owned.
class FdTextHandle : public TextHandle {
 public:
  FdTextHandle(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdTextHandle() override;
  Status Read(uint8_t* buf, size_t capacity, size_t& got) override;
  Status Write(const char* data, size_t count, size_t& written) override;
  // Every write already went to the system with write(2); nothing is held.
  Status Flush() override { return dos_error::kOk; }
  Status Close() override;

 private:
  int fd_;
  bool owned_;
};

}  // namespace nv
