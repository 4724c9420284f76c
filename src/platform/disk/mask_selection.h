#pragma once

#include <string>
#include <string_view>

#include "dos/dos_name.h"
#include "platform/disk/drive.h"

namespace nv {

// Which entries of a directory an 8.3 mask selects. An entry's DOS name
// must match the mask. An entry whose name on the medium (its host name, or
// its long name on a FAT image) is not its own DOS name is shown under an
// alias that was cut to fit 8.3 ("x.tmpl" as an alias ending in ".TMP"), so
// a mask with "*" or "?" selects it only when that name matches the mask
// too (see MatchLongName): a wildcard never reaches further than its text
// says. A mask without wildcards names one DOS name, an alias typed whole
// included, and selects that entry.
class MaskSelection {
 public:
  explicit MaskSelection(std::string mask);
  const std::string& Mask() const { return mask_; }
  // Entry i of the snapshot.
  bool Selects(DirSnapshot& snapshot, size_t i) const;
  // An entry by its DOS name and its name on the medium (empty when it has
  // none of its own).
  bool Selects(std::string_view dosName, std::string_view mediumName) const;

 private:
  // The entry's name on the medium, where it has one that is not its DOS
  // name, matches the mask.
  bool MediumNameAgrees(std::string_view dosName, std::string_view mediumName) const;

  std::string mask_;
  DosPattern pattern_;
  bool checkMediumName_ = false;
};

}  // namespace nv
