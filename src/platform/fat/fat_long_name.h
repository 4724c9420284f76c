#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_image_file.h"

namespace nv {

// The long name that the long-name slots `run` of `dir` spell, as UTF-8:
// `run` lists the slots from order number 1 up, as LongNameSlotsOf gives
// them. Empty unless the run is whole (its last slot carries the first-slot
// mark 0x40). A UTF-16 surrogate without its partner becomes U+FFFD.
std::string LongNameOf(const FatImageFile& image, const FatDirectory& dir,
                       const std::vector<size_t>& run);

}  // namespace nv
