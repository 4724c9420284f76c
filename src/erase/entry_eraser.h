#pragma once

#include <cstdint>
#include <string>

#include "core/run_state.h"

namespace nv {

inline constexpr size_t CleanBlockSize = 16384;
inline constexpr uint8_t CleanFillByte = 0xFE;

// Shows, counts, optionally cleans, and deletes one file, or removes one
// directory, with progress on the entry's line of the message area. With a
// record of the run, the entry's record is on the disk when it returns;
// `sourceName` is the name on the medium the entry stands for (see
// EntryRecord), when the caller knows it.
void EraseEntry(Run& run, const std::string& path, bool isDirectory,
                const std::string& sourceName = {});

}  // namespace nv
