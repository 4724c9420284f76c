#include "platform/disk/fill_check.h"

#include <cstring>

namespace nv {

bool AllBytesAre(const uint8_t* p, size_t n, uint8_t fill) {
  if (n == 0) return true;
  if (p[0] != fill) return false;
  // Each byte equals the one before it, and the first is fill.
  return std::memcmp(p, p + 1, n - 1) == 0;
}

AlignedBuffer::AlignedBuffer(size_t wanted) {
  size_ = (wanted + kAlignment - 1) / kAlignment * kAlignment;
  if (size_ == 0) size_ = kAlignment;
  data_.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, size_)));
}

}  // namespace nv
