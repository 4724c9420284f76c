#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/run_state.h"

namespace nv {

inline constexpr size_t CleanBlockSize = 16384;
inline constexpr uint8_t CleanFillByte = 0xFE;

// Writes fill bytes over stretches of one open file. The writes start at one
// block and grow, doubling up to kLargestWrite, while each completes well
// inside a frame of the screen, and shrink again when one takes longer than
// a frame: a fast medium gets long writes, and on a slow one the progress
// still moves at least once a frame, so a stop at a shown percentage finds
// about that much written. In fake mode nothing is written and every write
// counts as done.
class FillWriter {
 public:
  static constexpr size_t kLargestWrite = size_t{1} << 20;
  // A write that takes less grows the next; one that takes more than a
  // frame shrinks it.
  static constexpr int64_t kQuickMicros = 8000;
  static constexpr int64_t kFrameMicros = 33000;

  // After each write: the bytes [from, to) are written; `whole` is false for
  // a write that came up short, which then ends the run.
  using Progress = std::function<void(int64_t from, int64_t to, bool whole)>;

  // `written` counts the fill bytes that reached the file.
  FillWriter(Run& run, BlockFile& file, int64_t& written);

  // Writes [from, stop) and returns stop, calling `progress` (if any) after
  // every write. A write that comes up short ends the run with "Disk error"
  // after its progress.
  int64_t Fill(int64_t from, int64_t stop, const Progress& progress = {});

  // The fill bytes, made at the run's first overwrite.
  static const uint8_t* Bytes(Run& run);

 private:
  Run& run_;
  BlockFile& file_;
  int64_t& written_;
  size_t size_ = CleanBlockSize;  // the next write's size
};

// Ends the run after a short block write: "Disk error" on the screen, where
// the cursor stands, and exit code 1.
[[noreturn]] void DiskError(Run& run);

}  // namespace nv
