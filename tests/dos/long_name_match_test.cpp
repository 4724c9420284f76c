#include "dos/long_name_match.h"

#include <gtest/gtest.h>

#include <string>

namespace nv {
namespace {

// Masks as the argument loop hands them over (upper-cased) against names
// as they stand on a medium.
TEST(LongNameMatch, EachMaskFieldAgainstItsPartOfTheName) {
  const struct {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      // The extension field against the whole part after the last dot.
      {"*.TMP", "x.tmp", true},
      {"*.TMP", "NOTE.TMP", true},
      {"*.TMP", "x.tmpl", false},
      {"*.TMP", "x.tm", false},
      {"*.TMP", "x", false},
      {"*.TMP", "archive.tar.tmp", true},
      {"*.TMP", "x.tmp.bak", false},
      {"*.TMP", ".tmp", true},
      {"*.HTM", "a.html", false},
      {"*.HTM", "b.htm", true},
      {"*.JPE", "c.jpeg", false},
      {"*.MD", "README.md", true},
      {"*.MD", "readme.md", true},
      {"*.T*", "x.tmpl", true},
      {"*.T*", "x.txt.gz", false},
      // "*" fills the rest of its field: what follows it there is ignored.
      {"*OLD.BAK", "new.bak", true},
      {"*OLD.BAK", "x.bakup", false},
      {"R*.*", "report.final.docx", true},
      {"R*X.*", "report.doc", true},
      {"R*.*", "Xreport.doc", false},
      // "?" is one character, or the padding once the name's field ended.
      {"FILE?.TXT", "FILE.TXT", true},
      {"FILE?.TXT", "file1.txt", true},
      {"FILE?.TXT", "file12.txt", false},
      {"F?LE.TXT", "FLE.TXT", false},
      {"????????.*", "12345678.x", true},
      {"????????.*", "123456789.x", false},
      {"*.?", "x.c", true},
      {"*.?", "x.", true},
      {"*.?", "x", true},
      {"*.?", "x.cc", false},
      // A mask without an extension takes only names without one.
      {"*", "Makefile", true},
      {"*", "file.", true},
      {"*", "x.txt", false},
      {"*.", "Makefile", true},
      {"*.", ".bashrc", false},
      {"*.*", ".bashrc", true},
      {"*.*", "no dot at all", true},
      // A name of any length is held whole: no field is cut.
      {"VERYLONG.*", "verylongname.txt", false},
      {"VERYLONG*.*", "verylongname.txt", true},
      // One character is one UTF-8 sequence; a stray byte is one character.
      {"?.TXT", "\xc3\xa9.txt", true},
      {"??.TXT", "\xc3\xa9.txt", true},
      {"?.TXT", "\xe2\x82\xac.txt", true},
      {"?.TXT", "\xe9.txt", true},
      {"?.TXT", "\xe9\xe9.txt", false},
      {"?.TXT", "\xc3(.txt", false},
      // ASCII letters match in either case, nothing else is folded.
      {"\xc3\x89*.TXT", "\xc3\xa9t\xc3\xa9.txt", false},
      {"A*.TXT", "abc.TxT", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchLongName(c.mask, c.name), c.match) << c.mask << " against " << c.name;
  }
}

TEST(LongNameMatch, OnlyAStarInBothFieldsTakesEveryName) {
  for (const char* mask : {"*.*", "*X.*Y", "*.*TMP"})
    EXPECT_TRUE(MaskTakesAnyLongName(mask)) << mask;
  for (const char* mask : {"*", "*.", "*.T*", "A*.*", "?*.*", "", "."})
    EXPECT_FALSE(MaskTakesAnyLongName(mask)) << mask;
}

}  // namespace
}  // namespace nv
