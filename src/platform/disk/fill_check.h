#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace nv {

// True when every one of the n bytes at p is `fill` (true for n == 0).
bool AllBytesAre(const uint8_t* p, size_t n, uint8_t fill);

// A buffer for reads that bypass the page cache: its address and size are
// multiples of kAlignment, which covers the logical block size of the
// devices and file systems that direct I/O is used on.
class AlignedBuffer {
 public:
  static constexpr size_t kAlignment = 4096;
  // At least `wanted` bytes (and at least one alignment unit), rounded up.
  explicit AlignedBuffer(size_t wanted);
  uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  // False when the memory could not be had.
  bool valid() const { return data_ != nullptr; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t size_;
};

}  // namespace nv
