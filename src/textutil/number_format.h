#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nv {

// The decimal form of value, "-" first when negative.
std::string LongToText(int64_t value);

// The digits with "," between groups of three, counted from the right;
// characters other than digits are passed over.
std::string GroupThousands(std::string_view digits);

// GroupThousands(LongToText(value)): how every count is shown.
std::string CountText(int64_t value);

// The longest CountText: "-9,223,372,036,854,775,808".
inline constexpr size_t kCountTextMax = 26;

// Writes CountText(value) to out, which holds kCountTextMax characters, and
// returns its length; takes no memory.
size_t WriteCountText(int64_t value, char* out);

}  // namespace nv
