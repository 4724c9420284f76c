// Wildcards on names that do not fit 8.3, with the real binary: a mask
// selects an entry shown under an alias only when the name it stands for
// (the host name, or the long name on a FAT image) matches the mask too.
// '*.TMP' takes x.tmp and NOTE.TMP and leaves the x.tmpl templates, on a host
// directory and on a FAT image alike; --list shows the same selection; an
// alias typed whole still names its one entry.

#include <gtest/gtest.h>
#include <strings.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// The names of the sample project; each holds its own name as data.
const std::vector<std::string>& ProjectFiles() {
  static const std::vector<std::string> kFiles = {
      "PROJ/x.tmp",    "PROJ/NOTE.TMP",   "PROJ/x.tmpl",   "PROJ/page.tmpl", "PROJ/a.html",
      "PROJ/b.htm",    "PROJ/c.jpeg",     "PROJ/d.jpe",    "PROJ/README.md", "PROJ/readme.md",
      "PROJ/KEEP.TXT", "PROJ/SUB/y.tmpl", "PROJ/SUB/z.tmp"};
  return kFiles;
}

// What each run deletes of the project: the mask and the files it takes.
struct Selection {
  std::string args;
  std::set<std::string> deleted;
};
const std::vector<Selection>& Selections() {
  static const std::vector<Selection> kCases = {
      {"-S+ 'C:\\PROJ\\*.TMP'", {"PROJ/x.tmp", "PROJ/NOTE.TMP", "PROJ/SUB/z.tmp"}},
      {"'C:\\PROJ\\*.HTM'", {"PROJ/b.htm"}},
      {"'C:\\PROJ\\*.JPE'", {"PROJ/d.jpe"}},
      {"'C:\\PROJ\\*.T*'",
       {"PROJ/x.tmp", "PROJ/NOTE.TMP", "PROJ/x.tmpl", "PROJ/page.tmpl", "PROJ/KEEP.TXT"}},
      {"'C:\\PROJ\\*.MD'", {"PROJ/README.md", "PROJ/readme.md"}},
  };
  return kCases;
}

std::set<std::string> Remaining(const std::set<std::string>& deleted) {
  std::set<std::string> rest;
  for (const std::string& f : ProjectFiles())
    if (!deleted.count(f)) rest.insert(f);
  return rest;
}

std::set<std::string> HostFilesLeft(const TempDir& drive) {
  std::set<std::string> left;
  for (const std::string& f : ProjectFiles())
    if (drive.Exists(f)) left.insert(f);
  return left;
}

// The names the entry lines of a --list stand for: the host or long name,
// the DOS name where there is none.
std::set<std::string> ListedNames(const std::string& out) {
  static const std::regex kLine(R"(^(\S+) +[-RHSVDA]{6} .*\d\d:\d\d:\d\d(?:  (.*))?$)");
  std::set<std::string> names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kLine)) names.insert(m[2].matched ? m[2].str() : m[1].str());
  }
  return names;
}

// The DOS name that --list shows for a host or long name.
std::string AliasOf(const std::string& listing, const std::string& name) {
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > name.size() + 2 &&
        line.compare(line.size() - name.size() - 2, std::string::npos, "  " + name) == 0)
      return line.substr(0, line.find(' '));
  }
  return "";
}

void MakeHostProject(const TempDir& drive) {
  for (const std::string& f : ProjectFiles()) drive.WriteFile(f, f);
}

RunResult RunOnHost(const TempDir& work, const TempDir& drive, const std::string& args) {
  return ProgramRun(work.path()).Drive('C', drive.path()).Args(args).Run();
}

// What --list prints for a DOS path on `drivePath` as C:.
std::string List(const std::string& drivePath, const std::string& dosPath) {
  TempDir work;
  RunResult r = ProgramRun(work.path())
                    .Drive('C', drivePath)
                    .NoScreenFile()
                    .Args(ShellQuote("--list=" + dosPath))
                    .ErrIntoOut()
                    .Run();
  EXPECT_EQ(r.exit, 0) << r.out;
  return r.out;
}

TEST(AliasWildcards, OnAHostDirectoryAMaskTakesOnlyTheNamesItsTextMatches) {
  for (const Selection& c : Selections()) {
    SCOPED_TRACE(c.args);
    TempDir work, drive;
    MakeHostProject(drive);
    RunResult r = RunOnHost(work, drive, "-C- " + c.args);
    EXPECT_EQ(r.exit, 0) << r.screen << r.out << r.err;
    EXPECT_EQ(HostFilesLeft(drive), Remaining(c.deleted)) << r.screen;
  }
}

// --list shows exactly what the mask selects in one directory, and the
// alias it shows, typed whole, deletes that one entry and nothing else.
TEST(AliasWildcards, OnAHostDirectoryTheListingShowsTheSelectionAndAnAliasNamesItsEntry) {
  TempDir work, drive;
  MakeHostProject(drive);
  const std::string listing = List(drive.path(), "C:\\PROJ\\*.TMP");
  EXPECT_EQ(ListedNames(listing), (std::set<std::string>{"x.tmp", "NOTE.TMP"})) << listing;

  const std::string all = List(drive.path(), "C:\\PROJ");
  const std::string alias = AliasOf(all, "x.tmpl");
  ASSERT_FALSE(alias.empty()) << all;
  RunResult r = RunOnHost(work, drive, "-C- " + ShellQuote("C:\\PROJ\\" + alias));
  EXPECT_EQ(r.exit, 0) << r.screen << r.out << r.err;
  EXPECT_EQ(HostFilesLeft(drive), Remaining({"PROJ/x.tmpl"}));
}

class AliasWildcardsOnFat : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string tool = MissingTool({"mkfs.fat", "mcopy", "mmd", "mattrib"}); !tool.empty())
      GTEST_SKIP() << tool << " is not installed (dosfstools, mtools)";
    image = work / "disk.img";
    MakeImage(image, 16);
    ASSERT_EQ(Mtools("mmd", image, "::PROJ ::PROJ/SUB").status, 0);
    for (const std::string& f : ProjectFiles()) {
      // mtools refuses a second name that differs only in case; the FAT
      // project holds README.md alone.
      if (f == "PROJ/readme.md") continue;
      scratch.WriteFile("f", f);
      ASSERT_EQ(Mtools("mcopy", image, Quote(scratch / "f") + " " + Quote("::" + f)).status, 0)
          << f;
    }
  }

  // The project files left on the image, by their long names.
  std::set<std::string> Left() {
    std::set<std::string> left;
    for (const std::string& path : ImagePaths(image)) {
      std::string f = path.substr(3);  // after "::/"
      for (const std::string& p : ProjectFiles()) {
        if (p == "PROJ/readme.md") continue;  // not on the image
        if (p.size() == f.size() && strcasecmp(p.c_str(), f.c_str()) == 0) left.insert(p);
      }
    }
    return left;
  }

  RunResult Run(const std::string& args) {
    return RunHeadless(work.path(), NV_BINARY, ShellQuote("--drive=C:" + image), args, "/dev/null");
  }

  TempDir work, scratch;
  std::string image;
};

TEST_F(AliasWildcardsOnFat, AMaskTakesOnlyTheLongNamesItsTextMatches) {
  const std::string pristine = ReadBytes(image);
  for (const Selection& c : Selections()) {
    SCOPED_TRACE(c.args);
    WriteFileBytes(image, pristine);
    RunResult r = Run("-C- " + c.args);
    EXPECT_EQ(r.exit, 0) << r.screen << r.out << r.err;
    std::set<std::string> expected = Remaining(c.deleted);
    expected.erase("PROJ/readme.md");
    EXPECT_EQ(Left(), expected) << r.screen;
    EXPECT_EQ(CheckImage(image).status, 0);
  }
  WriteFileBytes(image, pristine);
  const std::string listing = List(image, "C:\\PROJ\\*.TMP");
  EXPECT_EQ(ListedNames(listing), (std::set<std::string>{"X.TMP", "NOTE.TMP"})) << listing;
}

}  // namespace
}  // namespace nv::test
