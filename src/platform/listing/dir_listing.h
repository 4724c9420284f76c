#pragma once

#include <string>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/disk/drive_table.h"

namespace nv {

// What --list shows: the entries of one directory as the program sees them,
// one line each, in the order a search returns them:
//
//   MEET~YTY.MD   -----A          312  2026-12-23 10:40:58  Meeting notes.md
//
// the DOS name, the attributes (R H S V D A, "-" where a bit is clear), the
// size (<DIR> for a directory), the packed date and time, and the name the
// entry stands for on the medium: the host name, or the long name on a FAT
// image. Names read from the disk are made safe for a terminal.
//
// `listPath` is a DOS path: a directory (every entry), or a directory and a mask
// or a name (the entries that match). Nothing on the drive changes. Returns
// true with the text in `out`, or false with a one-line reason in `error`
// (a drive that is not mounted, a path or name that is not there).
bool ListDirectory(DriveTable& drives, std::string_view listPath, std::string& out,
                   std::string& error);

// One line of a listing: `shown` (a DOS name or path, already made safe)
// padded to `width` columns, then the attributes, size, date and time, and the name
// on the medium (made safe here) where there is one.
std::string ListingLine(std::string_view shown, size_t width, uint8_t attr, int64_t size,
                        uint32_t dateTime, const std::string& source);

// The terminal columns that text made safe for it takes: one for each
// character, a UTF-8 continuation byte taking none of its own.
size_t ShownColumns(std::string_view text);

}  // namespace nv
