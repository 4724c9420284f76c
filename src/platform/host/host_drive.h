#pragma once

#include <memory>
#include <string>

#include "platform/disk/drive.h"

namespace nv {

// A host directory seen as a DOS drive: every host entry gets one stable 8.3
// name for the whole run (its own name when that is a valid unique 8.3 name,
// else a hashed alias), searches read a directory once into a snapshot,
// symbolic links and special files show as size-0 files that are never
// followed, and nothing outside the directory can be reached.
//
// The drive holds the directories of the last search open, root first, and
// reaches every later path through them; each held directory a search
// reuses is checked to be still what its name leads to from its parent.
// A call that changes an entry acts only on the file the search found, by
// its own name in the held directory that holds it, never through a path
// of several names: right before the change the entry is compared (device,
// inode, link count) by one status call in that directory, and the
// directory is proven to be still reached from the drive's root by its
// names before every open for cleaning, after every question and at least
// every 64 deletes through it. Otherwise the
// call does nothing and returns kEntryChanged. An entry a search handed
// out is answered from the place that search made (EntryPlace: kept by the
// caller, given back with each call) until the next search or a change;
// the drive itself keeps no record of what a search found. A directory's
// name table lives while the walk needs it; a table
// of a directory the walk has left goes only when the directory read again
// would give every entry the same name, so names stay valid for the run
// (unless another process makes a case twin or a colliding name meanwhile).
// On failure returns nullptr and says why in `error`.
std::unique_ptr<Drive> OpenHostDrive(const std::string& hostDir, std::string& error);

}  // namespace nv
