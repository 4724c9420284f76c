/*
 * Turns down every image path without opening it, leaving the reason in `error`.
 */
#include "platform/fat_image_drive.h"

namespace nv {

std::unique_ptr<Drive> OpenFatImageDrive(const std::string& imagePath, std::string& error) {
  error = imagePath + ": FAT images cannot be mounted in this build";
  return nullptr;
}

}  // namespace nv
