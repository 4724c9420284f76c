#include "erase/progress_field.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/screen_geometry.h"
#include "textutil/text_helpers.h"

namespace nv {

void ProgressField::Clear() {
  console_.ConsoleGoTo(screen::kProgressColumn, row_);
  console_.ConsoleClearToLineEnd();
}

// The value is rounded half away from zero, as the console writes a real
// number with no decimals, and written as the digits of that whole number:
// formatting the real number costs more than the rest of a small file's
// progress.
void ProgressField::Show(int64_t position, int64_t end, bool grown) {
  double percentage = static_cast<double>(position) / static_cast<double>(end) * 100.0;
  if (grown) percentage = std::min(percentage, 99.0);
  const int64_t rounded = std::llround(percentage);
  if (rounded == shown_) return;
  Clear();
  console_.ConsoleWrite(PadText(std::to_string(rounded), 3, PadBlanksLeft) + "%");
  shown_ = rounded;
}

void ProgressField::Write(const char* text) {
  Clear();
  console_.ConsoleWrite(text);
  shown_ = kNothingShown;
}

}  // namespace nv
