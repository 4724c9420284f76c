#include "textutil/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/ascii_case.h"
#include "support/test_run.h"

namespace nv {
namespace {

TEST(AddBackslash, MakesThePathEndWithOneBackslash) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "\\"},
      {"C:", "C:\\"},
      {"C:\\TEMP", "C:\\TEMP\\"},
      {"C:\\TEMP\\", "C:\\TEMP\\"},
      {"C:\\TEMP\\\\", "C:\\TEMP\\"},
      {"C:\\A\\\\\\B\\", "C:\\A\\B\\"},  // a run of three in the middle shrinks too
      {"\\\\\\", "\\"},
      {"C:\\A\\\\B", "C:\\A\\\\B\\"},  // not ending with one: doubles stay
  };
  for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
}

TEST(AddBackslash, KeepsWithinTheCapacity) {
  std::string full(255, 'A');
  EXPECT_EQ(AddBackslash(full), full);
  std::string almost(254, 'A');
  EXPECT_EQ(AddBackslash(almost), almost + "\\");
}

TEST(PluralSuffix, SingularOnlyForOneAndNegatives) {
  EXPECT_EQ(PluralSuffix(0, '.'), "s.");
  EXPECT_EQ(PluralSuffix(1, '.'), ".");
  EXPECT_EQ(PluralSuffix(2, '.'), "s.");
  EXPECT_EQ(PluralSuffix(-1, '.'), ".");
  EXPECT_EQ(PluralSuffix(5000000000LL, '!'), "s!");
}

TEST(PadText, EveryKindAndWidth) {
  struct Case {
    std::string text;
    int width;
    PadKind kind;
    std::string out;
  } cases[] = {
      {"7", 3, PadZerosLeft, "007"},
      {"7", 3, PadBlanksRight, "7  "},
      {"7", 3, PadBlanksLeft, "  7"},
      {"ab", 5, PadCentred, " ab  "},
      {"abc", 6, PadCentred, "  abc "},
      // Over several blanks the sides take turns, starting at the end for
      // an even text and in front for an odd one.
      {"a", 6, PadCentred, "   a  "},
      {"ab", 8, PadCentred, "   ab   "},
      {"12", 7, PadZerosLeft, "0000012"},
      {"", 3, PadCentred,
       " "
       "  "},
      {"", 2, PadZerosLeft, "00"},
      {"abc", 3, PadBlanksLeft, "abc"},
      {"abc", 0, PadBlanksRight, ""},
      {"", 0, PadCentred, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PadText(c.text, c.width, c.kind), c.out)
        << c.text << "/" << c.width << "/" << int(c.kind);
  // A longer text is cut at the right whatever the kind.
  for (PadKind kind : {PadZerosLeft, PadBlanksRight, PadBlanksLeft, PadCentred})
    EXPECT_EQ(PadText("abc", 2, kind), "ab");
  EXPECT_EQ(PadText("x", 300, PadBlanksRight).size(), 255u);
}

TEST(UpperCase, OnlyAToZChange) {
  std::string text = "az AZ 09 !{}`@\x80\xe4\xff";
  EXPECT_EQ(UpperCaseText(text), "AZ AZ 09 !{}`@\x80\xe4\xff");
  UpperAsciiInPlace(text);
  EXPECT_EQ(text, "AZ AZ 09 !{}`@\x80\xe4\xff");
  EXPECT_EQ(UpperCaseText(std::string(300, 'a')), std::string(255, 'A'));
}

TEST(FileExists, OnARealDrive) {
  test::TestRun t;
  t.dir.WriteFile("DATA/ONE.TXT", "x");
  t.dir.WriteFile(".hidden", "x");
  t.dir.MakeDir("EMPTY");
  EXPECT_TRUE(FileExists(t.disk, "C:"));  // root holds entries
  EXPECT_TRUE(FileExists(t.disk, "C:\\DATA\\ONE.TXT"));
  EXPECT_TRUE(FileExists(t.disk, "data\\one.txt"));
  EXPECT_TRUE(FileExists(t.disk, "C:\\DATA"));    // the directory's own entry
  EXPECT_TRUE(FileExists(t.disk, "C:\\DATA\\"));  // anything inside
  EXPECT_TRUE(FileExists(t.disk, "C:\\DATA\\*.TXT"));
  EXPECT_TRUE(FileExists(t.disk, "C:\\EMPTY\\"));  // "." and ".." are entries
  EXPECT_FALSE(FileExists(t.disk, "C:\\DATA\\TWO.TXT"));
  EXPECT_FALSE(FileExists(t.disk, "C:\\NOWHERE\\ONE.TXT"));
  EXPECT_FALSE(FileExists(t.disk, ""));
  EXPECT_FALSE(FileExists(t.disk, "Q:"));  // not mounted
}

TEST(FileExists, ANameIsTestedWholeNotByItsFirst79Characters) {
  test::TestRun t;
  std::string dirs;
  for (int i = 0; i < 7; ++i) dirs += "DDDDDDD" + std::to_string(i) + "/";
  dirs += "E/";
  t.dir.WriteFile(dirs + "ABCDEFGH.TX", "x");
  std::string dosDirs = dirs;
  for (char& c : dosDirs)
    if (c == '/') c = '\\';
  std::string prefix = "C:\\" + dosDirs + "ABCDEFGH.TX";
  ASSERT_EQ(prefix.size(), 79u);
  EXPECT_TRUE(FileExists(t.disk, prefix));
  // Its first 79 characters name a file; the whole name names nothing.
  EXPECT_FALSE(FileExists(t.disk, prefix + "T"));
  t.dir.WriteFile(dirs + "ABCDEFGH.TXT", "x");
  EXPECT_TRUE(FileExists(t.disk, prefix + "T"));
  // Beyond the capacity nothing is found, even with an existing start.
  EXPECT_FALSE(FileExists(t.disk, prefix + std::string(200, 'X')));
}

}  // namespace
}  // namespace nv
