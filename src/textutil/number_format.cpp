#include "textutil/number_format.h"

namespace nv {

std::string LongToText(int64_t value) { return std::to_string(value); }

std::string GroupThousands(std::string_view digits) {
  std::string text(digits);
  if (text.size() <= 3) return text;
  // Walk from the right; every fourth digit met starts a new group, so a
  // comma goes right after it.
  int count = 0;
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] < '0' || text[i] > '9') continue;
    if (++count == 4) {
      text.insert(i + 1, 1, ',');
      count = 1;
    }
  }
  return text;
}

std::string CountText(int64_t value) { return GroupThousands(LongToText(value)); }

}  // namespace nv
