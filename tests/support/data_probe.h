#pragma once

// What the file system of a test's files does with their data, asked of a
// file itself, so that a test can say what this machine gives.

#include <optional>
#include <string>

namespace nv::test {

// Whether the file system keeps the data of `path` inside its metadata, as
// the file's first extent says; nullopt when the extent map cannot be read.
// Whether a small file is kept inline is the kernel's choice, and kernels
// differ (btrfs of Linux 6.18 gives a 1,000-byte no-copy-on-write file a
// regular extent), so the tests ask the very file.
std::optional<bool> DataIsInline(const std::string& path);

// What a test that cleans small files of the temporary directory says when
// it skips because of that.
inline constexpr const char* kSmallFilesInline =
    "the temporary directory's file system keeps small files inline, where no clean can reach "
    "them (btrfs): the program rightly refuses to clean them";

// A file size that no file system keeps inline: an inline extent holds at
// most one sector (4 KiB), so a test file of this size is overwritten in
// place wherever the temporary directory lies.
inline constexpr size_t kBeyondInline = 5000;

}  // namespace nv::test
