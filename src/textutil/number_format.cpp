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

std::string CountText(int64_t value) {
  char text[kCountTextMax];
  return std::string(text, WriteCountText(value, text));
}

size_t WriteCountText(int64_t value, char* out) {
  // The digits from the right, a comma before every fourth, then the sign.
  char reversed[kCountTextMax];
  size_t n = 0;
  // The magnitude as unsigned, so that the lowest value has one too.
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int digits = 0;
  do {
    if (digits != 0 && digits % 3 == 0) reversed[n++] = ',';
    reversed[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
    ++digits;
  } while (rest != 0);
  if (value < 0) reversed[n++] = '-';
  for (size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return n;
}

}  // namespace nv
