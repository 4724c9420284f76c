/*
 * Formats the count in a stack buffer, then appends what fits.
 */
#include "textutil/line_text.h"

#include "textutil/number_format.h"

namespace nv {

void LineText::AppendCount(int64_t value) {
  char text[kCountTextMax];
  Append(std::string_view(text, WriteCountText(value, text)));
}

}  // namespace nv
