#include "platform/fat/fat_boot_sector.h"

#include <array>

namespace nv {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

constexpr size_t kSectorProbe = 512;

}  // namespace

bool ParseFatBootSector(const uint8_t* s, uint64_t volumeOffset, uint64_t available,
                        FatGeometry& g, std::string& error) {
  g = FatGeometry{};
  g.volumeOffset = volumeOffset;
  if (!(s[0] == 0xEB || s[0] == 0xE9)) {
    error = "no FAT boot sector (no jump instruction)";
    return false;
  }
  g.bytesPerSector = Le16(s + 11);
  g.sectorsPerCluster = s[13];
  g.reservedSectors = Le16(s + 14);
  g.fatCount = s[16];
  g.rootEntryCount = Le16(s + 17);
  uint32_t total16 = Le16(s + 19);
  uint8_t media = s[21];
  uint32_t fat16Size = Le16(s + 22);
  uint32_t total32 = Le32(s + 32);

  if (!PowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 512 || g.bytesPerSector > 4096) {
    error = "bad bytes per sector " + std::to_string(g.bytesPerSector);
    return false;
  }
  if (!PowerOfTwo(g.sectorsPerCluster) || g.sectorsPerCluster > 128) {
    error = "bad sectors per cluster " + std::to_string(g.sectorsPerCluster);
    return false;
  }
  if (g.reservedSectors == 0) {
    error = "no reserved sectors";
    return false;
  }
  if (g.fatCount == 0 || g.fatCount > 4) {
    error = "bad number of FATs " + std::to_string(g.fatCount);
    return false;
  }
  if (media != 0xF0 && media < 0xF8) {
    error = "bad media byte";
    return false;
  }
  g.totalSectors = total16 != 0 ? total16 : total32;
  bool fat32Layout = fat16Size == 0;
  g.sectorsPerFat = fat32Layout ? Le32(s + 36) : fat16Size;
  if (g.sectorsPerFat == 0) {
    error = "FAT size 0";
    return false;
  }
  if (fat32Layout) {
    uint16_t extFlags = Le16(s + 40);
    if (Le16(s + 42) != 0) {
      error = "unknown FAT32 version";
      return false;
    }
    g.rootCluster = Le32(s + 44);
    g.fsInfoSector = Le16(s + 48);
    g.mirroring = (extFlags & 0x80) == 0;
    g.activeFat = g.mirroring ? 0 : (extFlags & 0x0F);
    if (g.activeFat >= g.fatCount) {
      error = "active FAT out of range";
      return false;
    }
    if (g.rootEntryCount != 0) {
      error = "FAT32 volume with a fixed root directory";
      return false;
    }
  } else if (g.rootEntryCount == 0 || (g.rootEntryCount * 32) % g.bytesPerSector != 0) {
    error = "bad root directory size";
    return false;
  }

  uint64_t bytes = g.totalSectors * g.bytesPerSector;
  if (bytes > available) {
    error = "the image is shorter than its file system";
    return false;
  }
  uint64_t metaSectors = (g.dataOffset() - volumeOffset) / g.bytesPerSector;
  if (g.totalSectors <= metaSectors) {
    error = "no room for data clusters";
    return false;
  }
  uint64_t clusters = (g.totalSectors - metaSectors) / g.sectorsPerCluster;
  if (clusters == 0 || clusters > 0x0FFFFFF5) {
    error = "bad cluster count";
    return false;
  }
  g.clusterCount = static_cast<uint32_t>(clusters);
  g.fatType = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  if ((g.fatType == 32) != fat32Layout) {
    error = "cluster count does not fit the FAT layout";
    return false;
  }
  uint64_t entryBits = g.fatType == 12 ? 12 : g.fatType == 16 ? 16 : 32;
  if (g.fatBytes() * 8 / entryBits < uint64_t{g.clusterCount} + 2) {
    error = "FAT too small for the clusters";
    return false;
  }
  if (g.fatType == 32) {
    if (!g.IsDataCluster(g.rootCluster)) {
      error = "root cluster out of range";
      return false;
    }
    if (g.fsInfoSector == 0xFFFF || g.fsInfoSector >= g.reservedSectors) g.fsInfoSector = 0;
  }
  return true;
}

bool LocateFatVolume(const FatImageFile& image, FatGeometry& out, std::string& error) {
  std::array<uint8_t, kSectorProbe> sector{};
  if (image.size() < kSectorProbe || image.Read(0, sector.data(), sector.size()) != 0) {
    error = "too short for a FAT image";
    return false;
  }
  std::string plainError;
  if (ParseFatBootSector(sector.data(), 0, image.size(), out, plainError)) return true;

  if (sector[510] != 0x55 || sector[511] != 0xAA) {
    error = plainError;
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = sector.data() + 446 + 16 * i;
    uint8_t type = e[4];
    if (type != 0x01 && type != 0x04 && type != 0x06 && type != 0x0B && type != 0x0C &&
        type != 0x0E)
      continue;
    uint64_t start = uint64_t{Le32(e + 8)} * 512;
    uint64_t length = uint64_t{Le32(e + 12)} * 512;
    if (start == 0 || start >= image.size()) {
      error = "partition " + std::to_string(i + 1) + " starts outside the image";
      return false;
    }
    uint64_t available = image.size() - start;
    if (length != 0 && length < available) available = length;
    std::array<uint8_t, kSectorProbe> boot{};
    if (available < kSectorProbe || image.Read(start, boot.data(), boot.size()) != 0) {
      error = "partition " + std::to_string(i + 1) + " is cut short";
      return false;
    }
    if (!ParseFatBootSector(boot.data(), start, available, out, error)) {
      error = "partition " + std::to_string(i + 1) + ": " + error;
      return false;
    }
    return true;
  }
  error = plainError + "; no FAT partition in the partition table";
  return false;
}

}  // namespace nv
