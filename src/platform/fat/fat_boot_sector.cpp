/*
 * Finds a FAT volume in an image and turns its boot sector into a FatGeometry. LocateFatVolume
 * tries the image's first sector as a boot sector and, if that fails, looks for a FAT entry in the
 * partition table; both ways go through ParseFatBootSector. There the common fields are read
 * first, then the FAT32 ones if the layout has them, and the cluster count is derived last because
 * it needs all the sizes before it. The first bad value ends the parse with a reason, so the
 * geometry may be used only after a true return.
 */
#include "platform/fat/fat_boot_sector.h"

#include <array>

#include "platform/fat/fat_bytes.h"

namespace nv {

namespace {

// Zero needs its own test, as 0 & (0 - 1) is 0 and would pass for a power of two.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

constexpr size_t kSectorProbe = 512;

// Offsets of the boot sector's fields.
namespace bpb {
constexpr size_t kBytesPerSector = 11;  // 2 bytes
constexpr size_t kSectorsPerCluster = 13;
constexpr size_t kReservedSectors = 14;  // 2
constexpr size_t kFatCount = 16;
constexpr size_t kRootEntryCount = 17;  // 2
constexpr size_t kTotalSectors16 = 19;  // 2
constexpr size_t kMedia = 21;
constexpr size_t kSectorsPerFat16 = 22;  // 2
constexpr size_t kTotalSectors32 = 32;   // 4
// FAT32 only:
constexpr size_t kSectorsPerFat32 = 36;  // 4
constexpr size_t kExtFlags = 40;         // 2
constexpr size_t kVersion = 42;          // 2
constexpr size_t kRootCluster = 44;      // 4
constexpr size_t kFsInfoSector = 48;     // 2
}  // namespace bpb

// Offsets in the MBR and in one of its four partition entries.
constexpr size_t kPartitionTable = 446;
constexpr size_t kPartitionEntrySize = 16;
constexpr size_t kPartitionType = 4;
constexpr size_t kPartitionStart = 8;    // 4 bytes, in 512-byte sectors
constexpr size_t kPartitionLength = 12;  // 4
constexpr size_t kSignature = 510;       // 0x55 0xAA

bool IsFatPartitionType(uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C ||
         type == 0x0E;
}

// The fields every FAT boot sector has, each within its bounds.
bool ReadCommonFields(const uint8_t* s, FatGeometry& g, std::string& error) {
  if (!(s[0] == 0xEB || s[0] == 0xE9)) {
    error = "no FAT boot sector (no jump instruction)";
    return false;
  }
  g.bytesPerSector = LoadLe16(s + bpb::kBytesPerSector);
  g.sectorsPerCluster = s[bpb::kSectorsPerCluster];
  g.reservedSectors = LoadLe16(s + bpb::kReservedSectors);
  g.fatCount = s[bpb::kFatCount];
  g.rootEntryCount = LoadLe16(s + bpb::kRootEntryCount);
  uint8_t media = s[bpb::kMedia];
  // Checked before use because this size and the sectors per cluster are divisors later on; 0
  // fails PowerOfTwo.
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
  // The 16-bit total wins when it is set; 0 there means that the count stands in the 32-bit field.
  uint32_t total16 = LoadLe16(s + bpb::kTotalSectors16);
  g.totalSectors = total16 != 0 ? total16 : LoadLe32(s + bpb::kTotalSectors32);
  return true;
}

// The FAT32 fields: the root's cluster, the FSInfo sector, mirroring.
bool ReadFat32Fields(const uint8_t* s, FatGeometry& g, std::string& error) {
  uint16_t extFlags = LoadLe16(s + bpb::kExtFlags);
  if (LoadLe16(s + bpb::kVersion) != 0) {
    error = "unknown FAT32 version";
    return false;
  }
  g.rootCluster = LoadLe32(s + bpb::kRootCluster);
  g.fsInfoSector = LoadLe16(s + bpb::kFsInfoSector);
  // Bit 7 turns mirroring off, and only then do the low four bits name the copy to read. With
  // 0x81, copy 1 is active, which a volume of two FATs has; 0x82 would be refused there.
  g.mirroring = (extFlags & 0x80) == 0;
  g.activeFat = g.mirroring ? 0 : (extFlags & 0x0F);
  if (g.activeFat >= g.fatCount) {
    error = "active FAT out of range";
    return false;
  }
  // A FAT32 root is a cluster chain. Fixed root slots would also make DataOffset skip sectors that
  // belong to the data area.
  if (g.rootEntryCount != 0) {
    error = "FAT32 volume with a fixed root directory";
    return false;
  }
  return true;
}

// The cluster count and the FAT type it gives, checked against the layout
// the boot sector chose, the FAT's size and the bytes available.
bool DeriveClusters(FatGeometry& g, bool fat32Layout, uint64_t available, std::string& error) {
  // totalSectors is 64 bits wide, so the product of a 32-bit count and at most 4096 cannot
  // overflow.
  uint64_t bytes = g.totalSectors * g.bytesPerSector;
  if (bytes > available) {
    error = "the image is shorter than its file system";
    return false;
  }
  uint64_t metaSectors = (g.DataOffset() - g.volumeOffset) / g.bytesPerSector;
  // Keeps the unsigned subtraction below from wrapping round.
  if (g.totalSectors <= metaSectors) {
    error = "no room for data clusters";
    return false;
  }
  // Rounds down, so sectors that fill no whole cluster are left out. Example: 2880 sectors less 1
  // reserved, 2 FATs of 9 and 14 for 224 root slots leave 2847 clusters of one sector, which makes
  // FAT12.
  uint64_t clusters = (g.totalSectors - metaSectors) / g.sectorsPerCluster;
  // Numbers start at 2, so the highest cluster is the count plus 1: at most 0x0FFFFFF6, just below
  // the FAT32 bad-cluster mark.
  if (clusters == 0 || clusters > 0x0FFFFFF5) {
    error = "bad cluster count";
    return false;
  }
  g.clusterCount = static_cast<uint32_t>(clusters);
  g.fatType = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  // The type comes from the count alone, and the fields were read by the layout, so the two must
  // agree in both directions.
  if ((g.fatType == 32) != fat32Layout) {
    error = "cluster count does not fit the FAT layout";
    return false;
  }
  uint64_t entryBits = g.fatType == 12 ? 12 : g.fatType == 16 ? 16 : 32;
  // The 2 is for entries 0 and 1, which stand for no cluster. In the example above, 9 sectors of
  // 512 bytes hold 3072 entries of 12 bits, enough for 2849.
  if (g.FatBytes() * 8 / entryBits < uint64_t{g.clusterCount} + 2) {
    error = "FAT too small for the clusters";
    return false;
  }
  return true;
}

}  // namespace

bool ParseFatBootSector(const uint8_t* s, uint64_t volumeOffset, uint64_t available, FatGeometry& g,
                        std::string& error) {
  // Starts from a blank geometry, so nothing stays from an earlier attempt with the same object.
  g = FatGeometry{};
  g.volumeOffset = volumeOffset;
  if (!ReadCommonFields(s, g, error)) return false;
  // A 16-bit FAT size of 0 marks the FAT32 layout, whose size stands in a 32-bit field.
  uint32_t fat16Size = LoadLe16(s + bpb::kSectorsPerFat16);
  bool fat32Layout = fat16Size == 0;
  g.sectorsPerFat = fat32Layout ? LoadLe32(s + bpb::kSectorsPerFat32) : fat16Size;
  if (g.sectorsPerFat == 0) {
    error = "FAT size 0";
    return false;
  }
  if (fat32Layout) {
    if (!ReadFat32Fields(s, g, error)) return false;
  } else if (g.rootEntryCount == 0 || (g.rootEntryCount * 32) % g.bytesPerSector != 0) {
    error = "bad root directory size";
    return false;
  }
  if (!DeriveClusters(g, fat32Layout, available, error)) return false;
  if (g.fatType == 32) {
    if (!g.IsDataCluster(g.rootCluster)) {
      error = "root cluster out of range";
      return false;
    }
    // An FSInfo sector outside the reserved area is no error; the volume is taken as having none.
    if (g.fsInfoSector == 0xFFFF || g.fsInfoSector >= g.reservedSectors) g.fsInfoSector = 0;
  }
  return true;
}

bool LocateFatVolume(const FatImageFile& image, FatGeometry& out, std::string& error) {
  std::array<uint8_t, kSectorProbe> sector{};
  if (image.Size() < kSectorProbe || image.Read(0, sector.data(), sector.size()) != 0) {
    error = "too short for a FAT image";
    return false;
  }
  // Kept apart from `error`, so the reason sector 0 failed can still be reported if no partition
  // is found.
  std::string plainError;
  if (ParseFatBootSector(sector.data(), 0, image.Size(), out, plainError)) return true;

  if (sector[kSignature] != 0x55 || sector[kSignature + 1] != 0xAA) {
    error = plainError;
    return false;
  }
  // The first entry with a FAT type decides: if its volume is bad the search ends with that
  // reason, and later entries are not tried.
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = sector.data() + kPartitionTable + kPartitionEntrySize * i;
    if (!IsFatPartitionType(e[kPartitionType])) continue;
    // Widened before the multiplication, as a 32-bit sector number times 512 can pass 4 GiB. The
    // unit is 512 whatever sector size the volume declares.
    uint64_t start = uint64_t{LoadLe32(e + kPartitionStart)} * 512;
    uint64_t length = uint64_t{LoadLe32(e + kPartitionLength)} * 512;
    if (start == 0 || start >= image.Size()) {
      error = "partition " + std::to_string(i + 1) + " starts outside the image";
      return false;
    }
    uint64_t available = image.Size() - start;
    // A length of 0 or one past the image's end leaves the rest of the image as the limit;
    // DeriveClusters then checks that the file system fits in it.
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
