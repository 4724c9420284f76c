#include "textutil/number_format.h"

#include <cstring>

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
  // The groups of three digits from the right, each one division; the
  // first group without its leading zeros, then the sign before it.
  char text[kCountTextMax];
  size_t start = kCountTextMax;
  // The magnitude as unsigned, so that the lowest value has one too.
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  while (rest >= 1000) {
    const auto group = static_cast<unsigned>(rest % 1000);
    rest /= 1000;
    text[--start] = static_cast<char>('0' + group % 10);
    text[--start] = static_cast<char>('0' + group / 10 % 10);
    text[--start] = static_cast<char>('0' + group / 100);
    text[--start] = ',';
  }
  auto first = static_cast<unsigned>(rest);
  do {
    text[--start] = static_cast<char>('0' + first % 10);
    first /= 10;
  } while (first != 0);
  if (value < 0) text[--start] = '-';
  const size_t n = kCountTextMax - start;
  std::memcpy(out, text + start, n);
  return n;
}

}  // namespace nv
