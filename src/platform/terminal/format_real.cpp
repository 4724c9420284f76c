#include "platform/terminal/format_real.h"

#include <cmath>
#include <cstdio>

namespace nv {

namespace {

// Below this a double's whole part and its fraction are exact, and so is
// the test of the fraction against a half that std::llround makes.
constexpr double kExactWhole = 1e15;

}  // namespace

std::string FormatReal(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 64) decimals = 64;
  std::string body;
  if (decimals == 0 && std::fabs(value) < kExactWhole) {
    // A whole number (a percentage): rounded half away from zero without
    // writing out the double's whole expansion.
    const long long rounded = std::llround(value);
    body = std::to_string(rounded);
  } else if (std::isnan(value)) {
    body = "NAN";
  } else if (std::isinf(value)) {
    body = value < 0 ? "-INF" : "INF";
  } else {
    // The exact decimal expansion of the double (every double has one of at
    // most 1074 fraction digits), so the digit after the last kept one tells
    // alone whether the rest is at least a half.
    constexpr int kExact = 1100;
    // At most 309 integer digits, the point, the fraction and the NUL.
    char buf[309 + 1 + kExact + 8];
    int len = std::snprintf(buf, sizeof buf, "%.*f", kExact, std::fabs(value));
    std::string exact(buf, static_cast<size_t>(len));
    size_t point = exact.find('.');
    std::string digits = exact.substr(0, point) + exact.substr(point + 1, decimals);
    const char next = exact[point + 1 + decimals];
    if (next >= '5') {
      // Half away from zero: add one unit in the last kept place.
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits[0] = '1';  // every digit was a 9 and is now a 0
        digits.push_back('0');
      } else {
        ++digits[i - 1];
      }
    }
    const size_t int_len = digits.size() - static_cast<size_t>(decimals);
    body = digits.substr(0, int_len);
    if (decimals > 0) {
      body += '.';
      body.append(digits, int_len, std::string::npos);
    }
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero) body.insert(body.begin(), '-');
  }
  if (width > static_cast<int>(body.size())) {
    body = std::string(static_cast<size_t>(width) - body.size(), ' ') + body;
  }
  return body;
}

}  // namespace nv
