#pragma once

#include <memory>
#include <string>

#include "platform/drive.h"

namespace nv {

// A FAT12, FAT16 or FAT32 image file (plain, or the first FAT partition of
// an MBR disk) seen as a DOS drive. On a damaged or unknown image returns
// nullptr and says why in `error`.
std::unique_ptr<Drive> OpenFatImageDrive(const std::string& imagePath, std::string& error);

}  // namespace nv
