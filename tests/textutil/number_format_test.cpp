/*
 * Pins the text forms of whole numbers, clock times and dates. One table runs through the plain
 * form, the grouping of that form and CountText, so the direct route must agree with the two
 * steps. The stamps read a FixedClock, so the machine's time plays no part.
 */
#include "textutil/number_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/process/clock.h"
#include "textutil/time_stamp.h"

namespace nv {
namespace {

// The lowest int64_t has no positive counterpart, so code that negates a value before formatting
// it would overflow there.
TEST(NumberFormat, LongToTextAndGroupThousands) {
  struct Case {
    int64_t value;
    std::string plain, grouped;
  } cases[] = {
      {0, "0", "0"},
      {-5, "-5", "-5"},
      {123, "123", "123"},
      {-123, "-123", "-123"},
      {1234, "1234", "1,234"},
      {12345, "12345", "12,345"},
      {123456, "123456", "123,456"},
      {1234567, "1234567", "1,234,567"},
      {-1234, "-1234", "-1,234"},
      {-1234567, "-1234567", "-1,234,567"},
      {std::numeric_limits<int32_t>::max(), "2147483647", "2,147,483,647"},
      {5000000000LL, "5000000000", "5,000,000,000"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808", "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LongToText(c.value), c.plain);
    EXPECT_EQ(GroupThousands(c.plain), c.grouped);
    EXPECT_EQ(CountText(c.value), c.grouped);
  }
}

TEST(NumberFormat, GroupThousandsPassesOverOtherCharacters) {
  EXPECT_EQ(GroupThousands(""), "");
  EXPECT_EQ(GroupThousands("12"), "12");
  EXPECT_EQ(GroupThousands("1x234"), "1,x234");  // the comma follows the fourth digit
  EXPECT_EQ(GroupThousands("abcd"), "abcd");
}

TEST(TimeStamp, TwelveHourClock) {
  struct Case {
    int hour, minute;
    const char* text;
  } cases[] = {
      {0, 5, "12:05 AM"},  {9, 30, "09:30 AM"}, {11, 59, "11:59 AM"},
      {12, 0, "12:00 PM"}, {13, 7, "01:07 PM"}, {23, 59, "11:59 PM"},
  };
  // Hours 0 and 12 both read 12, and 13 reads 01: the hour modulo 12, with 0 shown as 12.
  for (const auto& c : cases) {
    FixedClock clock({2026, 1, 1}, {c.hour, c.minute});
    EXPECT_EQ(TimeStamp(clock), c.text);
  }
}

TEST(DateStamp, MonthDayYear) {
  EXPECT_EQ(DateStamp(FixedClock({2026, 3, 5}, {0, 0})), "03/05/2026");
  EXPECT_EQ(DateStamp(FixedClock({1999, 12, 31}, {0, 0})), "12/31/1999");
  // Blanks turn to zeros wherever they stand, not just in front of a digit.
  EXPECT_EQ(SpacesToZeros(" 5"), "05");
  EXPECT_EQ(SpacesToZeros("a b "), "a0b0");
}

}  // namespace
}  // namespace nv
