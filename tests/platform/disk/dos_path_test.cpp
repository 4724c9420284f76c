/*
 * Checks the DOS path functions against tables of input and expected result. The first tests match
 * names against patterns, once through a free function and once through pattern objects that are
 * reused. The next ones check which names and patterns are valid, how a path is parsed into a
 * drive, directories and a last component, and how a path is split as plain text. Each test builds
 * its own data, so they can run in any order.
 */
#include "platform/disk/dos_path.h"

#include "dos/dos_name.h"

#include <gtest/gtest.h>

#include <string>

namespace nv {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(DosPath, MatchesInTheEightThreeFields) {
  // Base and extension are compared separately. A "?" also accepts the end of a field, so
  // "FILE?.TXT" takes FILE.TXT but not FILE12.TXT. A bare "*" has no extension field and therefore
  // rejects FILE.TXT. Overlong fields are not cut to fit: LONGFILENAME.TXT does not match
  // LONGFILE.TXT.
  const MatchCase cases[] = {
      {"*.*", "FILE.TXT", true},
      {"*.*", "FILE", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "FILE", true},
      {"*", "FILE.TXT", false},
      {"*", ".", true},
      {"*", "..", true},
      {"*.", "FILE", true},
      {"*.", "FILE.TXT", false},
      {"FILE?.TXT", "FILE.TXT", true},
      {"FILE?.TXT", "FILE1.TXT", true},
      {"FILE?.TXT", "FILE12.TXT", false},
      {"?.?", "A", true},
      {"???", "ABCD", false},
      {"F*.T*", "FOO.TXT", true},
      {"F*X.TXT", "FOO.TXT", true},  // the rest of a field after "*" is "?"
      {"*.TXT", "FILE.TX", false},
      {"FILE.TXT", "FILE.TXT", true},
      {"file.txt", "FILE.TXT", true},
      {"FILE.TXT", "FILE.TXTX", false},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", false},
      {"LONGFILE.TEXT", "LONGFILE.TEX", false},
      {"A.B.C", "A.B", false},
      {".", ".", true},
      {"..", ".", false},
      {"*.*", "", false},
      {"", "FILE", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(MatchDosPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// A pattern laid out once answers for every name of a directory in turn,
// whatever the names before it were; an invalid one matches none of them.
TEST(DosPath, OnePatternForManyNames) {
  const DosPattern text("*.TXT"), file("F?LE.*"), bad("A.B.C");
  // Matching is looser than name validity: ".TXT" has an empty base and still matches "*.TXT", and
  // a "*" inside a name is an ordinary character there.
  const struct {
    const char* name;
    bool text, file;
  } kNames[] = {
      {"A.TXT", true, false},       {"FILE.TXT", true, true},
      {"FOLE", false, true},        {".", false, false},
      {"FILE.TX", false, true},     {"NOTE.TXT", true, false},
      {"F.TXT", true, false},       {"", false, false},
      {"FILE.TXT.X", false, false}, {".TXT", true, false},
      {"A.", false, false},         {"f1le.txt", true, true},
      {"FILE*.TXT", true, false},   {"F?LE.TXT", true, true},
      {"FILE.TXTS", false, false},  {"ABCDEFGHI.TXT", false, false},
  };
  // The second round asks every name again after all the others, so an answer that depended on an
  // earlier name would show up.
  for (int round = 0; round < 2; ++round) {
    for (const auto& n : kNames) {
      EXPECT_EQ(text.Matches(n.name), n.text) << n.name;
      EXPECT_EQ(file.Matches(n.name), n.file) << n.name;
      EXPECT_FALSE(bad.Matches(n.name)) << n.name;
    }
  }
}

TEST(DosPath, ValidNamesAndPatterns) {
  for (const char* good :
       {"A", "FILE.TXT", "12345678.123", "!#$%&'()", "-@^_{}~.X", "\x80\xE9.\xFF"}) {
    EXPECT_TRUE(IsValidDosName(good)) << good;
  }
  // "." and ".." are refused here although the matcher accepts them as entries; wildcards belong
  // to patterns, not names.
  for (const char* bad :
       {"", ".", "..", "123456789", "A.1234", "A.B.C", ".TXT", "A B", "A+B", "A*", "A?", "A/B",
        "A\\B", "A.", "A..B", "123456789.12", "1234567890123", "A.B."}) {
    EXPECT_FALSE(IsValidDosName(bad)) << bad;
  }
  EXPECT_TRUE(IsValidDosPattern("*.*"));
  EXPECT_TRUE(IsValidDosPattern("????????.???"));
  // Each "?" counts as one character, so nine overflow the base of eight, and four overflow the
  // extension of three.
  EXPECT_FALSE(IsValidDosPattern("?????????"));
  EXPECT_FALSE(IsValidDosPattern("*.????"));
}

struct ParseCase {
  const char* text;
  int code;
  // Counted from A: as 0, so "d:" gives 3.
  int drive;
  const char* joined;  // directory components joined with "\", then "|" and the last
};

TEST(DosPath, ParsesDriveDirectoriesAndLast) {
  const std::string longName(300, 'A');
  const ParseCase cases[] = {
      {"", 0, 2, "|"},
      {"*.TMP", 0, 2, "|*.TMP"},
      {"d:\\x\\y\\f.txt", 0, 3, "X\\Y|F.TXT"},
      {"\\A\\B\\", 0, 2, "A\\B|"},
      {"A\\.\\B\\..\\C", 0, 2, "A|C"},
      {"A\\..\\..\\C", 3, 0, ""},  // above the root
      {"..\\C", 3, 0, ""},
      {"C:\\..", 0, 2, "|.."},  // the last stays for the caller
      {"1:\\X", 15, 0, ""},
      {"C:\\A:B", 3, 0, ""},
      {"C:\\*\\X", 3, 0, ""},  // wildcards only in the last component
      {"C:\\LONGDIRECTORY\\X", 3, 0, ""},
      {"C:\\A\\\\B", 3, 0, ""},
      {"/etc/passwd", 0, 2, "|/ETC/PASSWD"},  // "/" is no separator
      {"C:\\X.\\F.TXT", 0, 2, "X|F.TXT"},     // "X." is read as "X" on the way too
      {"c:\\a.\\b.c\\", 0, 2, "A\\B.C|"},
      {"C:\\X..\\F", 3, 0, ""},  // one dot only goes
      {"C:\\...\\F", 3, 0, ""},
      {"C:\\X.TXT.\\F", 0, 2, "X.TXT|F"},
  };
  for (const ParseCase& c : cases) {
    ParsedPath p;
    // The 2 is the drive used when the text names none, which is why "*.TMP" lands on drive 2.
    Status rc = ParseDosPath(c.text, 2, p);
    EXPECT_EQ(rc, c.code) << c.text;
    // Rows that expect an error hold filler for drive and joined, so those are compared after a
    // success alone.
    if (rc != 0 || c.code != 0) continue;
    std::string joined;
    for (size_t i = 0; i < p.directory.size(); ++i) joined += (i ? "\\" : "") + p.directory[i];
    EXPECT_EQ(p.drive, c.drive) << c.text;
    EXPECT_EQ(joined + "|" + p.last, c.joined) << c.text;
  }
  ParsedPath p;
  // 254 characters pass and 256 fail. The last component is far longer than 8.3 allows and is
  // still accepted.
  EXPECT_EQ(ParseDosPath("C:\\" + std::string(251, 'A'), 2, p), 0);
  EXPECT_EQ(ParseDosPath("C:\\" + std::string(253, 'A'), 2, p), 3);
  EXPECT_EQ(ParseDosPath(longName, 2, p), 3);
  // A directory of 255 characters can be searched; no name in it fits.
  std::string dir255 = "C:";
  // Length: 2 for "C:", 27 times 9 is 243, and 10 for the final component, 255 in all.
  for (int i = 0; i < 27; ++i) dir255 += "\\ABCDEFGH";
  dir255 += "\\ABCDEFG.I";
  ASSERT_EQ(dir255.size(), 255u);
  // The whole text is 259 characters, but a last component with wildcards is accepted because the
  // directory itself still fits.
  EXPECT_EQ(ParseDosPath(dir255 + "\\*.*", 2, p), 0);
  EXPECT_EQ(p.last, "*.*");
  EXPECT_EQ(ParseDosPath(dir255 + "\\F?", 2, p), 0);
  EXPECT_EQ(ParseDosPath(dir255 + "\\F", 2, p), 3);
  // ABCDEFG.IX is still a proper 8.3 name, so the refusal comes from the directory reaching 256
  // characters.
  EXPECT_EQ(ParseDosPath(dir255 + "X\\*.*", 2, p), 3);
  EXPECT_EQ(ParseDosPath(dir255 + "\\*.*\\*.*", 2, p), 3);
}

TEST(DosPath, SplitPathNeverCuts) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  };
  // Dots in the directory part are not mistaken for an extension, and ".." comes back as an
  // extension with an empty name.
  const Case cases[] = {
      {"C:\\TEMP\\*.*", "C:\\TEMP\\", "*", ".*"},
      {"C:FILE.TXT", "C:", "FILE", ".TXT"},
      {"*.TMP", "", "*", ".TMP"},
      {"C:\\A.B\\LONGFILENAME.TEXT", "C:\\A.B\\", "LONGFILENAME", ".TEXT"},
      {"C:\\DIR\\", "C:\\DIR\\", "", ""},
      {"C:\\X\\..", "C:\\X\\", "", ".."},
  };
  for (const Case& c : cases) {
    SplitParts s = SplitPath(c.path);
    EXPECT_EQ(s.directory, c.dir) << c.path;
    EXPECT_EQ(s.name, c.name) << c.path;
    EXPECT_EQ(s.extension, c.ext) << c.path;
  }
  const std::string deep =
      "C:\\" + std::string(70, 'D') + "\\" + std::string(20, 'N') + ".EXTENSION";
  SplitParts s = SplitPath(deep);
  // Joining the three parts must give back the input exactly, even with a 70-character directory
  // and a 20-character name.
  EXPECT_EQ(s.directory + s.name + s.extension, deep);
}

}  // namespace
}  // namespace nv
