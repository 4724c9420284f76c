#include "platform/disk/mask_selection.h"

#include "dos/ascii_case.h"
#include "dos/long_name_match.h"
#include "platform/disk/dos_path.h"

namespace nv {

namespace {

// A name on the medium that is the DOS name itself, but for the case of its
// letters: the entry is shown under its own name, not an alias.
bool IsOwnName(std::string_view dosName, std::string_view mediumName) {
  if (mediumName.size() != dosName.size()) return false;
  for (size_t i = 0; i < dosName.size(); ++i) {
    if (UpperAscii(mediumName[i]) != dosName[i]) return false;
  }
  return true;
}

}  // namespace

MaskSelection::MaskSelection(std::string mask)
    : mask_(std::move(mask)),
      pattern_(mask_),
      checkMediumName_(HasWildcards(mask_) && !MaskTakesAnyLongName(mask_)) {}

bool MaskSelection::Selects(DirSnapshot& snapshot, size_t i) const {
  const std::string_view dosName = snapshot.NameAt(i);
  if (!pattern_.Matches(dosName)) return false;
  // The name on the medium is read only where it can make a difference.
  return !checkMediumName_ || MediumNameAgrees(dosName, snapshot.SourceName(i));
}

bool MaskSelection::Selects(std::string_view dosName, std::string_view mediumName) const {
  if (!pattern_.Matches(dosName)) return false;
  return !checkMediumName_ || MediumNameAgrees(dosName, mediumName);
}

bool MaskSelection::MediumNameAgrees(std::string_view dosName, std::string_view mediumName) const {
  return mediumName.empty() || IsOwnName(dosName, mediumName) || MatchLongName(mask_, mediumName);
}

}  // namespace nv
