#pragma once

#include <memory>
#include <string>

#include "platform/disk/drive.h"

namespace nv {

// Opens `hostPath` as a drive: a host directory, or a regular file holding a
// FAT image. On failure returns nullptr and says why in `error`.
std::unique_ptr<Drive> OpenDrive(const std::string& hostPath, std::string& error);

}  // namespace nv
