#include "platform/disk/fill_check.h"

#include <cstring>

namespace nv {

bool AllBytesAre(const uint8_t* p, size_t n, uint8_t fill) {
  // Eight bytes at a time, their differences from the fill or-ed together
  // over a piece of 4 KiB: a loop the compiler turns into vector code, so
  // the check keeps up with a fast disk. It stops at the first piece that
  // differs.
  const uint64_t pattern = uint64_t{fill} * 0x0101010101010101ULL;
  constexpr size_t kPiece = 4096;
  size_t at = 0;
  for (; at + kPiece <= n; at += kPiece) {
    uint64_t diff = 0;
    for (size_t i = 0; i < kPiece; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + at + i, 8);
      diff |= word ^ pattern;
    }
    if (diff != 0) return false;
  }
  for (; at < n; ++at)
    if (p[at] != fill) return false;
  return true;
}

AlignedBuffer::AlignedBuffer(size_t wanted) {
  size_ = (wanted + kAlignment - 1) / kAlignment * kAlignment;
  if (size_ == 0) size_ = kAlignment;
  data_.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, size_)));
}

}  // namespace nv
