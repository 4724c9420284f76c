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
// On failure returns nullptr and says why in `error`.
std::unique_ptr<Drive> OpenHostDrive(const std::string& hostDir, std::string& error);

}  // namespace nv
