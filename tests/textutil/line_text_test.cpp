#include "textutil/line_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "textutil/number_format.h"
#include "textutil/text_helpers.h"

namespace nv {
namespace {

// A field is what PadText makes with PadBlanksRight, whatever the text's
// length against the width, and wherever in the line it starts.
TEST(LineText, AFieldIsTheTextPaddedOrCut) {
  const struct {
    std::string text;
    size_t width;
  } kCases[] = {
      {"", 0},
      {"", 5},
      {"abc", 0},
      {"abc", 2},
      {"abc", 3},
      {"abc", 4},
      {"C:\\TEMP\\A.TXT", 63},
      {std::string(70, 'p'), 63},
      {"<DIR>", 11},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text + "/" + std::to_string(c.width));
    LineText line(">");
    line.AppendField(c.text, c.width);
    EXPECT_EQ(line.View(), ">" + PadText(c.text, static_cast<int>(c.width), PadBlanksRight));
  }
}

// Counts read as CountText makes them, the lowest and highest included.
TEST(LineText, CountsAreGroupedAsEverywhere) {
  for (int64_t value :
       {int64_t{0}, int64_t{7}, int64_t{999}, int64_t{1000}, int64_t{-1000}, int64_t{123456789},
        std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
    LineText line("n=");
    line.AppendCount(value);
    EXPECT_EQ(line.View(), "n=" + GroupThousands(LongToText(value))) << value;
  }
}

// Nothing goes past the capacity, as Bounded cuts a text: whatever is
// appended once it is full is dropped, and a field is cut where it reaches it.
TEST(LineText, ALineKeepsItsFirstCapacityCharacters) {
  LineText line;
  line.AppendBlanks(kTextCapacity - 2);
  line.AppendField("xyz", 5);
  EXPECT_EQ(line.size(), kTextCapacity);
  EXPECT_EQ(line.View().substr(kTextCapacity - 2), "xy");
  line.Append('!');
  line.Append("more");
  line.AppendCount(12345);
  line.AppendBlanks(3);
  EXPECT_EQ(line.View(), Bounded(std::string(kTextCapacity - 2, ' ') + "xyz  !more12,345   "));

  LineText wide;
  wide.AppendField("abc", 1000);
  EXPECT_EQ(wide.View(), PadText("abc", 1000, PadBlanksRight));
}

}  // namespace
}  // namespace nv
