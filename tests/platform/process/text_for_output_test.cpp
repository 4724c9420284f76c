#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process/escaped_text.h"

namespace nv {
namespace {

// Every byte of a DOS text outside printable ASCII goes out as its CP437
// character in UTF-8, the controls as the PC's glyphs: the log, standard
// output and standard error carry one encoding, the screen's.
TEST(TextForOutput, EveryByteOutsidePrintableAsciiIsItsCp437CharacterInUtf8) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"C:\\OLD\\A.BAK ~", "C:\\OLD\\A.BAK ~"},
           {"\x1b]0;X\x07", "\u2190]0;X\u2022"},
           {std::string("\0\x7f", 2), " \u2302"},
           {"\x90TUDE.TXT", "\u00C9TUDE.TXT"},
           {"\x80\xff", "\u00C7\u00A0"},
           // The UTF-8 of a right-to-left override is three CP437 bytes.
           {"\xe2\x80\xae", "\u0393\u00C7\u00AB"},
           // Long printable runs, with one byte to escape at any place of a word.
           {"ABCDEFGHIJ\x7fKLMNOPQRSTUVWXYZ\x1f"
            "0123456789abcdef\x80 ~}|{zyxwvu",
            "ABCDEFGHIJ\u2302KLMNOPQRSTUVWXYZ\u25BC0123456789abcdef\u00C7 ~}|{zyxwvu"},
       }) {
    EXPECT_EQ(TextForOutput(c.in), c.out) << testing::PrintToString(c.in);
    // Appended to a line under way (a log's buffer), the same bytes follow it.
    std::string line = "F\x01";
    AppendTextForOutput(line, c.in);
    EXPECT_EQ(line, "F\x01" + c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace nv
