#pragma once

#include <cstdint>
#include <string>

#include "platform/fat/fat_image_file.h"

namespace nv {

// The layout of one FAT volume, taken from its boot sector and checked.
// Every offset is in bytes from the start of the image file.
struct FatGeometry {
  int fatType = 0;            // 12, 16 or 32, from the cluster count
  uint64_t volumeOffset = 0;  // where the boot sector stands
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t fatCount = 0;
  uint32_t sectorsPerFat = 0;
  uint32_t rootEntryCount = 0;  // FAT12/16: slots of the fixed root
  uint64_t totalSectors = 0;
  uint32_t clusterCount = 0;  // data clusters: numbers 2 .. clusterCount + 1
  uint32_t rootCluster = 0;   // FAT32: first cluster of the root
  uint32_t fsInfoSector = 0;  // FAT32: 0 when there is none
  bool mirroring = true;      // FAT32 may keep only one FAT up to date
  uint32_t activeFat = 0;     // the copy that is read

  uint64_t FatBytes() const { return uint64_t{sectorsPerFat} * bytesPerSector; }
  uint64_t FatOffset(uint32_t copy) const {
    return volumeOffset + uint64_t{reservedSectors} * bytesPerSector + uint64_t{copy} * FatBytes();
  }
  uint64_t RootOffset() const { return FatOffset(fatCount); }  // fixed root (FAT12/16)
  uint64_t RootBytes() const { return uint64_t{rootEntryCount} * 32; }
  uint64_t DataOffset() const {
    uint64_t rootSectors = (RootBytes() + bytesPerSector - 1) / bytesPerSector;
    return RootOffset() + rootSectors * bytesPerSector;
  }
  uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
  bool IsDataCluster(uint32_t c) const { return c >= 2 && c - 2 < clusterCount; }
  uint64_t ClusterOffset(uint32_t c) const {
    return DataOffset() + uint64_t{c - 2} * ClusterBytes();
  }
};

// Checks a boot sector (at least 512 bytes) and derives the layout. The
// volume must lie wholly within `available` bytes from the boot sector.
// False with a reason in `error` for anything out of bounds.
bool ParseFatBootSector(const uint8_t* sector, uint64_t volumeOffset, uint64_t available,
                        FatGeometry& out, std::string& error);

// Finds the FAT volume of an image: a boot sector at offset 0, or else the
// first FAT partition (types 01, 04, 06, 0B, 0C, 0E) of an MBR.
bool LocateFatVolume(const FatImageFile& image, FatGeometry& out, std::string& error);

}  // namespace nv
