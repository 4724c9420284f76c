#pragma once

#include <memory>
#include <string>

#include "platform/disk/drive.h"

namespace nv {

// A FAT12, FAT16 or FAT32 image file (plain, or the first FAT partition of
// an MBR disk) seen as a DOS drive. On a damaged or unknown image returns
// nullptr and says why in `error`.
//
// Searches return the slots in their order: short names ("NAME.EXT", a
// leading 0x05 shown as 0xE5), "." and ".." as stored, and the volume label
// with attribute 0x08, its 11 characters split 8 + 3 like a file name
// ("ELEVENCHARS" shows as "ELEVENCH.ARS"). Deleted and long-name slots are
// skipped; long names are never used. Files are written in place, cut and
// erased with every FAT copy and the FAT32 free count kept in step; a
// damaged chain or directory gives 162 and is never written, and a
// directory whose slots cannot be read makes every write give 162. An erase
// with EraseName::kClean (after a clean) leaves the short slot and its
// long-name slots the deletion mark alone, no byte of the name. CreateText
// makes or empties a file and writes it as a text, taking clusters as it
// grows (see FatVolume::CreateFile and FatTextWriter); 150 on a read-only
// image. A change through a search's place goes only to the entry the place
// has seen (FatVolume::FindToChange), and no write goes to an image that
// another program has written since the run's own last write
// (kImageChanged, see FatImageFile).
std::unique_ptr<Drive> OpenFatImageDrive(const std::string& imagePath, std::string& error);

}  // namespace nv
