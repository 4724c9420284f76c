#pragma once

// The images that the FAT fuzz targets make from their inputs. The first
// input byte picks how the rest becomes an image:
//   0  the bytes are the image (FAT12 floppies, MBR disks, anything)
//   1  the bytes are laid over a fixed FAT16 image: boot sector, the start
//      of both FATs, the start of the root and the first data clusters
//   2  the same over a fixed FAT32 image: boot and FSInfo sectors, the
//      start of both FATs and the first data clusters (the root among them)
// FAT16 and FAT32 need thousands of clusters, which a fuzz input cannot
// carry; the templates are sparse files, so only their metadata costs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace nv::fuzz {

// Says what went wrong on standard error and aborts, so the fuzzer keeps
// the input.
[[noreturn]] void Fail(const std::string& what);

// Makes the temporary directory and the templates (mkfs.fat); once, from
// LLVMFuzzerInitialize. `name` names the target in messages and the
// directory. NV_FUZZ_IMAGE names an image file to use instead, which stays
// after the run, so what the target left can be checked with fsck.fat.
void InitImages(const std::string& name);
// The image file that MakeImage writes.
const std::string& ImagePath();
// The temporary directory, for the target's own files.
const std::string& WorkDir();
// Writes the image of one input; false when it could not be written.
bool MakeImage(const uint8_t* data, size_t size);

}  // namespace nv::fuzz
