#pragma once

#include <string>

#include "core/run_state.h"

namespace nv {

// What `norvakel -S+ FILESPEC` would delete, found by the same walk with the
// same selection, changing nothing: a heading, one line for each file in the
// order the deleting pass would erase it, then one line for each directory in
// the order the run would remove it (innermost first, the named one last),
// and the count. Each line holds the DOS path, the attributes, size, date and
// time, and the host name (or FAT long name) the entry stands for:
//
//   Tree of C:\PROJ\*.*
//   C:\PROJ\NOTE~K4Q.TMP  -----A            5  2026-12-24 17:09:42  note.tmp
//     clean: reaches the data
//   C:\PROJ               ----D-        <DIR>  2026-12-24 17:09:42  PROJ
//   2 entries
//
// Below each file, whether cleaning would reach its data, and why not (other
// links, copied on write, shared or encoded extents, inline data, data
// journaling, a file system that cannot tell, a snapshot), as far as that
// can be told before anything is written; or that it has no data.
//
// The run must be on a console that reads no keys. Returns 0 with the text
// in `out`, or 2 with a one-line reason in `error` when the file
// specification names no directory that can be searched.
int PreviewTree(Run& run, const std::string& fileSpec, std::string& out, std::string& error);

}  // namespace nv
