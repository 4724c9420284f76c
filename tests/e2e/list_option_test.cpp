// --list on the real binary: the DOS names of a directory beside the host
// names (or a FAT image's long names) they stand for, checked against what
// ls and mdir show, and a selection by a name it printed.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fat_image_tools.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// Runs the real binary with --list on temporary host directories and FAT images, then compares
// what it prints with the file system itself, with mdir, or with exact expected text. RunNorvakel
// collects the exit code and both output streams; EntryLines turns the listing into a map from
// which the tests look up single columns. The tests that must prove a listing changes nothing take
// a snapshot after the setup and compare it again after the run. Each test builds its own
// directories, so the tests share no state.
struct ListRun {
  int code = -1;
  std::string out, err;
};

// args is one string of shell text, so callers quote paths themselves. The run gets scratch and
// not the drive as its directory, which keeps any file it leaves there out of the host listings
// being checked.
ListRun RunNorvakel(const TempDir& scratch, const std::string& args) {
  RunResult r = ProgramRun(scratch.path()).NoScreenFile().Args(args).Run();
  return ListRun{r.exit, r.out, r.err};
}

// The columns are kept as the text that was printed: size is either digits or "<DIR>", and source
// is empty where the line ends after the time stamp.
struct Line {
  std::string dos, attr, size, stamp, source;
};

// The entry lines of a listing, by the name they stand for (the DOS name
// where there is none).
std::map<std::string, Line> EntryLines(const std::string& out) {
  // The groups are the DOS name, six attribute places, size, time stamp and the optional source
  // name. The attribute class takes its letters in any place, so their order is checked only where
  // a test compares the whole string, such as "R----A".
  static const std::regex kLine(
      R"(^(\S+) +([-RHSVDA]{6})  +(<DIR>|\d+)  (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(?:  (.*))?$)");
  std::map<std::string, Line> lines;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    // Headings and the closing count do not match and are dropped. A badly formed entry line would
    // be dropped just as quietly, which is why the tests also compare the number of entries.
    if (!std::regex_match(text, m, kLine)) continue;
    Line l{m[1], m[2], m[3], m[4], m[5]};
    // An unmatched fifth group converts to an empty string, and the DOS name then becomes the key.
    // Two lines with the same key leave one entry, so a duplicate also shows up as a wrong count.
    lines[l.source.empty() ? l.dos : l.source] = l;
  }
  return lines;
}

// Splits at newlines only, so a host name with spaces such as "Sub Dir" stays in one piece.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; std::getline(in, w);) out.push_back(w);
  return out;
}

void SetTime(const std::string& path, int year, int mon, int day, int h, int m, int s) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // A negative value lets mktime work out whether daylight saving time applies on that date. The
  // time given is local time.
  tm.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = mktime(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // A failed ASSERT in a helper returns from the helper only; the calling test is marked as failed
  // but runs on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(ListOption, HostDriveShowsEachDosNameBesideItsHostName) {
  TempDir scratch, drive;
  // This name differs from a DOS name in letter case alone, so it is expected as README.MD,
  // without an alias.
  drive.WriteFile("README.md", std::string(5638, 'r'));
  // This name and the next begin alike, so their aliases must still come out different.
  drive.WriteFile("Report 2024 final.docx", std::string(100, 'f'));
  drive.WriteFile("Report 2024 draft.docx", std::string(200, 'd'));
  drive.WriteFile("notes.txt", "lower");  // a case collision: both get aliases
  drive.WriteFile("NOTES.TXT", "UPPER!");
  drive.WriteFile("big.bin", std::string(5000, 'b'));
  // A link's own length is that of its target text, 7 bytes here, and the target holds 5000. The
  // size 0 expected below therefore comes from neither.
  ASSERT_EQ(symlink("big.bin", (drive / "link to big").c_str()), 0);
  drive.WriteFile(".hidden", "h");
  drive.MakeDir("Sub Dir");
  ASSERT_EQ(chmod((drive / "NOTES.TXT").c_str(), 0444), 0);
  SetTime(drive / "README.md", 2024, 5, 6, 7, 8, 11);  // DOS keeps even seconds
  // Taken after the last change to the tree, with full time stamps, so that a later change to a
  // mode, size, name or modification time shows as a difference.
  const std::string before = RunCommand("ls -lAR --time-style=full-iso " + Quote(drive.path())).out;

  ListRun r = RunNorvakel(scratch, ShellQuote("--drive=C:" + drive.path()) + " --list='C:\\'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Directory of C:\\*.*");
  auto lines = EntryLines(r.out);

  // One line for each entry ls shows, each with its own DOS name.
  std::vector<std::string> hostNames = Words(RunCommand("ls -A1 " + Quote(drive.path())).out);
  // ls -A leaves out "." and "..", so equal counts also mean that the listing of the root has no
  // lines for them.
  EXPECT_EQ(lines.size(), hostNames.size()) << r.out;
  std::set<std::string> dosNames;
  for (const std::string& host : hostNames) {
    // This has to come before the lookups: operator[] would insert an empty Line for a missing
    // name and hide the real cause.
    ASSERT_TRUE(lines.count(host)) << host << " missing in\n" << r.out;
    dosNames.insert(lines[host].dos);
    struct stat st {};
    // lstat keeps the link from counting as a regular file, so its size is left out of this
    // comparison.
    ASSERT_EQ(lstat((drive / host).c_str(), &st), 0);
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(lines[host].size, std::to_string(st.st_size)) << host;
    }
  }
  // A set drops repeats, so equal sizes prove that no two entries share a DOS name.
  EXPECT_EQ(dosNames.size(), hostNames.size()) << r.out;
  EXPECT_NE(r.out.find(std::to_string(hostNames.size()) + " entries\n"), std::string::npos);

  EXPECT_EQ(lines["README.md"].dos, "README.MD");
  // DOS stores seconds halved: 11 / 2 gives 5, which reads back as 10.
  EXPECT_EQ(lines["README.md"].stamp, "2024-05-06 07:08:10");
  EXPECT_EQ(lines["README.md"].attr, "-----A");
  for (const char* host : {"Report 2024 final.docx", "Report 2024 draft.docx", "notes.txt",
                           "NOTES.TXT", "link to big", "Sub Dir"}) {
    EXPECT_NE(lines[host].dos.find('~'), std::string::npos) << host << ": " << lines[host].dos;
  }
  EXPECT_EQ(lines["NOTES.TXT"].attr, "R----A");
  EXPECT_EQ(lines["Sub Dir"].attr, "----D-");
  EXPECT_EQ(lines["Sub Dir"].size, "<DIR>");
  EXPECT_EQ(lines[".hidden"].attr, "-H---A");
  // The link is an entry of size 0; what it points at is not looked at.
  EXPECT_EQ(lines["link to big"].size, "0");
  EXPECT_EQ(lines["link to big"].attr, "-----A");

  // A mask selects as a file specification would.
  r = RunNorvakel(scratch, ShellQuote("--drive=C:" + drive.path()) + " --list='C:\\*.TXT'");
  ASSERT_EQ(r.code, 0) << r.err;
  auto txt = EntryLines(r.out);
  EXPECT_EQ(txt.size(), 2u) << r.out;
  EXPECT_TRUE(txt.count("notes.txt") && txt.count("NOTES.TXT")) << r.out;

  // Nothing changed.
  EXPECT_EQ(RunCommand("ls -lAR --time-style=full-iso " + Quote(drive.path())).out, before);

  // The name shown is the one to select: deleting it removes that host file only.
  const std::string draft = lines["Report 2024 draft.docx"].dos;
  // The alias is given without a drive or path. The two Report files differ only late in their
  // names, so an alias tied to the wrong one would delete the other file.
  r = RunNorvakel(scratch, ShellQuote("--drive=C:" + drive.path()) + " -C- " + ShellQuote(draft));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_FALSE(drive.Exists("Report 2024 draft.docx"));
  EXPECT_TRUE(drive.Exists("Report 2024 final.docx"));
}

TEST(ListOption, SubdirectoriesAndNamesAreListedLikeSearches) {
  TempDir scratch, drive;
  drive.WriteFile("Sub Dir/inner file.txt", "12345");
  drive.WriteFile("Sub Dir/PLAIN.TXT", "x");
  ListRun top = RunNorvakel(scratch, ShellQuote("--drive=C:" + drive.path()) + " --list='C:\\'");
  ASSERT_EQ(top.code, 0) << top.err;
  const std::string sub = EntryLines(top.out)["Sub Dir"].dos;
  // If "Sub Dir" were missing, sub would be empty and the next run would list the root instead.
  ASSERT_FALSE(sub.empty()) << top.out;

  // A directory lists all of it, "." and ".." first; a name lists that entry.
  ListRun r = RunNorvakel(
      scratch, ShellQuote("--drive=C:" + drive.path()) + " " + ShellQuote("--list=C:\\" + sub));
  ASSERT_EQ(r.code, 0) << r.err;
  auto lines = EntryLines(r.out);
  // The two files plus "." and "..".
  EXPECT_EQ(lines.size(), 4u) << r.out;
  EXPECT_TRUE(lines.count(".") && lines.count("..") && lines.count("inner file.txt")) << r.out;
  EXPECT_EQ(lines["PLAIN.TXT"].source, "PLAIN.TXT");
  // The pattern needs spaces after a single dot at the start of a line, so the ".." line cannot
  // match it.
  EXPECT_LT(r.out.find("\n.  "), r.out.find("PLAIN.TXT")) << r.out;

  r = RunNorvakel(scratch, ShellQuote("--drive=C:" + drive.path()) + " " +
                               ShellQuote("--list=C:\\" + sub + "\\PLAIN.TXT"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(EntryLines(r.out).size(), 1u) << r.out;
}

TEST(ListOption, HostileHostNamesReachTheTerminalEscaped) {
  TempDir scratch, drive;
  drive.WriteFile("esc\x1b]0;owned\x07 and\nnewline", "a");
  drive.WriteFile("bad \xff byte", "b");
  // The literal is split because a hex escape takes every hex digit that follows: "\x9b31m" would
  // be read as one oversized escape.
  drive.WriteFile(
      "c1 \xc2\x9b"
      "31m",
      "c");  // U+009B, the one-byte CSI
  drive.WriteFile(
      "rtl \xe2\x80\xae"
      "txt.exe",
      "d");  // U+202E turns the line around
  drive.WriteFile("back\\slash", "e");
  drive.WriteFile("caf\xc3\xa9.txt", "f");  // plain UTF-8 stays readable
  ListRun r = RunNorvakel(scratch, ShellQuote("--drive=C:" + drive.path()) + " --list='C:\\'");
  ASSERT_EQ(r.code, 0) << r.err;
  // The bytes must be unsigned, or the parts of valid UTF-8 characters would be negative and fail
  // the test. Encoded C1 and direction characters pass this check, so they are searched for
  // separately below.
  for (unsigned char c : r.out) {
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "raw byte " << int(c) << " in\n" << r.out;
  }
  EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(r.out.find("\xe2\x80\xae"), std::string::npos);
  for (const char* shown :
       {"esc\\x1B]0;owned\\x07 and\\x0Anewline", "bad \\xFF byte", "c1 \\u{009B}31m",
        "rtl \\u{202E}txt.exe", "back\\\\slash", "caf\xc3\xa9.txt"}) {
    // The two spaces before and the newline after pin the whole column, so extra text around the
    // name fails too. The doubled backslash keeps a real one apart from an escape.
    EXPECT_NE(r.out.find(std::string("  ") + shown + "\n"), std::string::npos)
        << shown << " not in\n"
        << r.out;
  }
  EXPECT_NE(r.out.find("6 entries\n"), std::string::npos) << r.out;
}

TEST(ListOption, FatImageShowsShortNamesBesideLongNamesAsMdirDoes) {
  if (std::string tool = MissingTool({"mkfs.fat", "mcopy", "mmd", "mdir"}); !tool.empty()) {
    GTEST_SKIP() << tool << " is not installed";
  }
  TempDir scratch;
  const std::string image = scratch / "disk.img";
  ASSERT_EQ(RunCommand("mkfs.fat -C -n MYDISK " + Quote(image) + " 1440").status, 0);
  scratch.WriteFile("content", "hello\n");
  const std::string content = Quote(scratch / "content");
  for (const char* name : {"Long File Name.txt", "SHORT.TXT", "NOEXT", "Report 2024 final.docx",
                           "Report 2024 draft.docx"}) {
    ASSERT_EQ(Mtools("mcopy", image, content + " " + Quote(std::string("::") + name)).status, 0);
  }
  ASSERT_EQ(Mtools("mmd", image, "'::My Documents'").status, 0);
  // Its short name is plain ASCII (NOTES_~1.TXT), its long name is not.
  ASSERT_EQ(Mtools("mcopy", image, content + " '::My Documents/notes файл €.txt'").status, 0);
  // Read after the last mcopy, since each of those writes to the image.
  const std::string before = ReadBytes(image);

  // mdir -a: NAME (8) EXT (3), size or <DIR>, date, time, then the long name.
  static const std::regex kMdir(R"(^(.{8}) (.{3}) +(<DIR>|\d+) +\d{4}-\d\d-\d\d +\d+:\d\d *(.*)$)");
  // Builds the expected names from mdir, keyed by short name; lines that are not entries fail the
  // pattern and are skipped.
  auto mdir = [&](const std::string& dir) {
    std::map<std::string, std::string> out;  // short name -> long name
    std::istringstream in(Mtools("mdir", image, "-a " + Quote(dir)).out);
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      if (!std::regex_match(text, m, kMdir)) continue;
      // For a field of blanks find_last_not_of returns npos, and adding 1 wraps to 0, so the whole
      // string is erased. An entry without an extension, like NOEXT, thus gets no dot.
      auto trim = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
      std::string name = trim(m[1]), ext = trim(m[2]);
      out[ext.empty() ? name : name + "." + ext] = m[4];
    }
    return out;
  };

  for (const auto& [dir, listed] : std::vector<std::pair<std::string, std::string>>{
           {"::/", "--list=A:\\"}, {"::/My Documents", "--list=A:\\MYDOCU~1"}}) {
    ListRun r = RunNorvakel(scratch, ShellQuote("--drive=A:" + image) + " " + ShellQuote(listed));
    ASSERT_EQ(r.code, 0) << r.err;
    std::map<std::string, std::string> shown;  // DOS name -> long name
    // EntryLines keys by long name where there is one, so the entries are keyed again by DOS name
    // to match the map from mdir.
    for (const auto& [key, line] : EntryLines(r.out)) shown[line.dos] = line.source;
    std::map<std::string, std::string> expected = mdir(dir);
    ASSERT_FALSE(expected.empty());
    for (const auto& [dos, longName] : expected) {
      ASSERT_TRUE(shown.count(dos)) << dos << " not in\n" << r.out;
      EXPECT_EQ(shown[dos], longName) << dos;
    }
    if (dir == "::/") {
      EXPECT_EQ(shown.size(), expected.size() + 1) << r.out;  // and the volume label
      EXPECT_NE(r.out.find("MYDISK        ---V--"), std::string::npos) << r.out;
      EXPECT_EQ(shown["LONGFI~1.TXT"], "Long File Name.txt");
    } else {
      EXPECT_EQ(shown.size(), expected.size()) << r.out;  // "." and ".." as mdir shows them
      bool found = false;
      // Searched by long name, so the test does not depend on the alias the tool chose.
      for (const auto& [dos, longName] : shown) found = found || longName == "notes файл €.txt";
      EXPECT_TRUE(found) << r.out;
    }
  }
  EXPECT_EQ(ReadBytes(image), before);  // nothing written
}

TEST(ListOption, HostileShortAndLongNamesOnAnImageReachTheTerminalEscaped) {
  if (std::string tool = MissingTool({"mkfs.fat", "mcopy"}); !tool.empty()) {
    GTEST_SKIP() << tool << " is not installed";
  }
  TempDir scratch;
  const std::string image = scratch / "disk.img";
  ASSERT_EQ(RunCommand("mkfs.fat -C " + Quote(image) + " 1440").status, 0);
  scratch.WriteFile("content", "x");
  ASSERT_EQ(Mtools("mcopy", image, Quote(scratch / "content") + " ::SHORT.TXT").status, 0);
  ASSERT_EQ(Mtools("mcopy", image, Quote(scratch / "content") + " '::Long name x.txt'").status, 0);
  // An escape byte in a short name, and one in a long name (UTF-16 0x001B).
  std::string bytes = ReadBytes(image);
  // A directory entry stores the name as 8 plus 3 bytes padded with blanks, without the dot.
  size_t shortAt = bytes.find("SHORT   TXT");
  ASSERT_NE(shortAt, std::string::npos);
  // Overwrites the H, so the name becomes S, 0x1B, ORT.
  WriteBytesAt(image, shortAt + 1, "\x1b");
  // Long names are stored as UTF-16 with the low byte first. The length 8 is given because the
  // literal would otherwise end at its first zero byte.
  size_t longAt = bytes.find(std::string("L\0o\0n\0g\0", 8));
  ASSERT_NE(longAt, std::string::npos);
  // L is at offset 0, o at 2 and n at 4, so the n becomes 0x001B while its high byte stays 0. The
  // checksum in a long name entry covers only the short name, so the two still belong together.
  WriteBytesAt(image, longAt + 4, "\x1b");

  ListRun r = RunNorvakel(scratch, ShellQuote("--drive=A:" + image) + " --list='A:\\'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  // The short name's byte as its CP437 character, as the screen shows it.
  EXPECT_NE(r.out.find("\nS\u2190ORT.TXT  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Lo\\x1Bg name x.txt\n"), std::string::npos) << r.out;
}

TEST(ListOption, MissingDrivePathOrNameIsSaidOnStandardError) {
  TempDir scratch, drive;
  drive.WriteFile("HERE.TXT", "x");
  const std::string c = ShellQuote("--drive=C:" + drive.path());
  struct Case {
    std::string args, message;
  };
  // A missing last name is "no such file", while a missing directory, or a file used as one, is
  // "path not found". The last case names the first argument left over, not the mask after it.
  for (const Case& k : std::vector<Case>{
           {"--list='D:\\'", "norvakel: --list: drive D: is not mounted\n"},
           {c + " --list='C:\\NOPE\\*.*'", "norvakel: --list: 'C:\\NOPE\\*.*': path not found\n"},
           {c + " --list='C:\\NOPE.TXT'", "norvakel: --list: 'C:\\NOPE.TXT': no such file\n"},
           {c + " --list='C:\\HERE.TXT\\*.*'",
            "norvakel: --list: 'C:\\HERE.TXT\\*.*': path not found\n"},
           {c + " --list='C:\\' -F+ '*.*'",
            "norvakel: --list takes no arguments after the options (found '-F+')\n"},
       }) {
    ListRun r = RunNorvakel(scratch, k.args);
    EXPECT_EQ(r.code, 2) << k.args;
    EXPECT_EQ(r.err, k.message) << k.args;
    // A refused request prints nothing on standard output, so a reader of the listing cannot take
    // an error for an entry.
    EXPECT_EQ(r.out, "") << k.args;
  }
  EXPECT_TRUE(drive.Exists("HERE.TXT"));

  // A listing that cannot be written is no success.
  std::string command = "setsid -w " + std::string(NV_BINARY) + " " + c +
                        " --list='C:\\' </dev/null >/dev/full 2>" + ShellQuote(scratch / "err.txt");
  // Every write to /dev/full fails for lack of space. setsid -w waits for the program and passes
  // on its exit code, which is 1 here and not the 2 of a refused request.
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // rfind with position 0 matches only at the start, which leaves the text after the colon free.
  EXPECT_EQ(scratch.ReadFile("err.txt").rfind("norvakel: --list: cannot write the listing: ", 0),
            0u)
      << scratch.ReadFile("err.txt");
}

}  // namespace
}  // namespace nv::test
