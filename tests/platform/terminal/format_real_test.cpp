// Real numbers as the console writes them.

#include "platform/terminal/format_real.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(FormatReal, RoundsHalfAwayFromZeroAndAligns) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  } cases[] = {
      {12.5, 3, 0, " 13"},
      {99.99, 3, 0, "100"},
      {0.39, 3, 0, "  0"},
      {13.5, 0, 0, "14"},
      {2.5, 1, 0, "3"},
      {-12.5, 4, 0, " -13"},
      {-0.5, 0, 0, "-1"},
      {-0.4, 2, 0, " 0"},
      {2.25, 5, 1, "  2.3"},
      {-2.25, 0, 1, "-2.3"},
      {3.14159, 8, 3, "   3.142"},
      {0.0, 1, 2, "0.00"},
      {9.96, 0, 1, "10.0"},
      {100.0, 5, 0, "  100"},
      {123456.0, 3, 0, "123456"},
      {-98765.4, 2, 1, "-98765.4"},
      // 1.005 is stored a little below 1.005, so it rounds down.
      {1.005, 0, 2, "1.00"},
      // Whole numbers near a half, near zero and near the largest exact ones.
      {0.49999999999999994, 1, 0, "0"},
      {99.49999999999999, 3, 0, " 99"},
      {99.5, 3, 0, "100"},
      {-0.49999999999999994, 0, 0, "0"},
      {-0.0, 2, 0, " 0"},
      {1e-300, 0, 0, "0"},
      {4503599627370495.5, 0, 0, "4503599627370496"},
      {999999999999999.4, 0, 0, "999999999999999"},
      {1e15, 0, 0, "1000000000000000"},
      {-2.5e15, 0, 0, "-2500000000000000"},
      {1e20, 0, 0, "100000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatReal(c.value, c.width, c.decimals), c.text)
        << c.value << ":" << c.width << ":" << c.decimals;
  }
}

}  // namespace
}  // namespace nv
