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
// reaches every later path through them; the held directory a search reuses
// by name is checked to be still what the name leads to. The entry a search
// read last is answered from that one status call until the next search or
// a change. A directory's name table lives while the walk needs it; a table
// of a directory the walk has left goes only when the directory read again
// would give every entry the same name, so names stay valid for the run
// (unless another process makes a case twin or a colliding name meanwhile).
// On failure returns nullptr and says why in `error`.
std::unique_ptr<Drive> OpenHostDrive(const std::string& hostDir, std::string& error);

}  // namespace nv
