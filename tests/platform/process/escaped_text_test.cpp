#include "platform/process/escaped_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nv {
namespace {

TEST(NameForListing, ControlsAndBrokenUtf8AreEscapedAndTextStays) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"README.md", "README.md"},
           {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
            "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
           {std::string("a\0b", 3), "a\\x00b"},
           {"\x1b[2J\x07\r\n\x7f", "\\x1B[2J\\x07\\x0D\\x0A\\x7F"},
           {"csi \xc2\x9b"
            "2J",
            "csi \\u{009B}2J"},  // C1 control as UTF-8
           {"\xe2\x80\xae"
            "cod.exe",
            "\\u{202E}cod.exe"},                                  // right-to-left override
           {"\xe2\x81\xa6x\xe2\x80\xa8", "\\u{2066}x\\u{2028}"},  // isolate, line separator
           {"\xff\xfe", "\\xFF\\xFE"},                            // no UTF-8 at all
           {"\xc3", "\\xC3"},                                     // cut short
           {"\xc0\xaf", "\\xC0\\xAF"},                            // overlong "/"
           {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                   // a surrogate
           {"back\\slash \\x41", "back\\\\slash \\\\x41"},        // no faked escape
           // The other format characters: invisible, and they join, break,
           // reorder or hide in the text around them.
           {"a\xe2\x80\x8b"
            "b\xe2\x80\x8f",
            "a\\u{200B}b\\u{200F}"},  // zero width space, RLM
           {"\xe2\x81\xa0\xe2\x81\xaf\xef\xbb\xbf", "\\u{2060}\\u{206F}\\u{FEFF}"},
           {"\xd8\x9c\xc2\xad", "\\u{061C}\\u{00AD}"},  // letter mark, soft hyphen
           {"\xf3\xa0\x81\x81", "\\u{E0041}"},          // a tag character
           // Their neighbours stay: hyphen, dagger, superscript zero.
           {"\xe2\x80\x90\xe2\x80\xa0\xe2\x81\xb0", "\xe2\x80\x90\xe2\x80\xa0\xe2\x81\xb0"},
       }) {
    EXPECT_EQ(NameForListing(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace nv
