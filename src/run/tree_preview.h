#pragma once

#include <string>

#include "core/run_state.h"

namespace nv {

// What `norvakel -S+ FILESPEC` would delete, found by the same walk with the
// same selection, changing nothing: a heading, one line for each file in the
// order the deleting pass would erase it, then one line for each directory in
// the order the run would remove it (innermost first, the named one last),
// and the count. Each line holds the DOS path, the attributes, size, date and
// time, and the host path of the entry (on a FAT image, the image and the
// long names):
//
//   Tree of C:\PROJ\*.*
//   C:\PROJ\X~0DP3XC.TMP  -----A             8  2026-12-24 17:09:42  /srv/PROJ/x.tmpl
//     clean: reaches the data
//   C:\PROJ               ----D-         <DIR>  2026-12-24 17:09:42  /srv/PROJ
//   2 entries
//
// Below each file, whether cleaning would reach its data, and why not (other
// links, copied on write, shared or encoded extents, inline data, data
// journaling, a file system that cannot tell, a snapshot), as far as that
// can be told before anything is written; or that it has no data.
//
// Where the run would stop at a directory that still holds an entry the run
// leaves, the listing stops there too: "Not removed, the run stops here:",
// that directory, and "  kept by" the entry.
//
// The run must be on a console that reads no keys; the end notes of the walk
// (directories it did not search) are left in run.Ended. Returns 0 with the
// text in `out`, or 2 with a one-line reason in `error` when the file
// specification names no directory that can be searched, when a directory
// could not be searched, or when the run would stop at a removal (`out`
// then holds the listing too).
int PreviewTree(Run& run, const std::string& fileSpec, std::string& out, std::string& error);

}  // namespace nv
