/*
 * Overwrites a range of an open file with one repeated byte, in writes whose size adapts to how
 * long each one takes. The filled buffer is built on first use and kept in the run for later
 * calls, while the adapted size carries over between calls on the same writer.
 */
#include "erase/fill_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/process/program_exit.h"

namespace nv {

FillWriter::FillWriter(Run& run, BlockFile& file, int64_t& written)
    : run_(run), file_(file), written_(written) {}

const uint8_t* FillWriter::Bytes(Run& run) {
  if (!run.FillBytes) {
    run.FillBytes.emplace(kLargestWrite);
    if (!run.FillBytes->valid()) throw std::bad_alloc();
    std::memset(run.FillBytes->data(), CleanFillByte, run.FillBytes->size());
  }
  return run.FillBytes->data();
}

int64_t FillWriter::Fill(int64_t from, int64_t stop, const Progress& progress) {
  const uint8_t* fill = Bytes(run_);
  const bool fake = run_.Settings.Fake;
  for (int64_t at = from; at < stop;) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(stop - at, static_cast<int64_t>(size_)));
    run_.disk.SeekBlock(file_, at);
    const int64_t started = run_.Flush.NowMicros();
    const size_t done = fake ? want : run_.disk.WriteBlock(file_, fill, want);
    const int64_t took = run_.Flush.NowMicros() - started;
    // Counted before the callback and the error exit, so the caller's total includes the bytes of
    // a short write; a fake run leaves it untouched.
    if (!fake) written_ += static_cast<int64_t>(done);
    if (progress) progress(at, at + static_cast<int64_t>(done), done == want);
    if (done != want) DiskError(run_);
    at += static_cast<int64_t>(done);
    // Only a full-sized write tells how fast the medium is.
    if (want == size_ && took < kQuickMicros) size_ = std::min(size_ * 2, kLargestWrite);
    // A slow final, shorter write can still halve the size, though never below CleanBlockSize.
    if (took > kFrameMicros) size_ = std::max(size_ / 2, CleanBlockSize);
  }
  return stop;
}

void DiskError(Run& run) {
  TextConsole& con = run.console;
  con.ConsoleNewLine();
  con.ConsoleWrite("Disk error");
  con.ConsoleNewLine();
  EndWithFailure(1, "Disk error");
}

}  // namespace nv
