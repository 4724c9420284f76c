// --list-tree on the real binary: the preview of a recursive run names the
// same entries, in the same order, as the entry lines that a real -S+ run
// with the same file specification then writes to its log, each with the
// host or long name it stands for, and changes nothing itself.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// The DOS path and the name on the medium of each entry line of a preview.
std::vector<std::pair<std::string, std::string>> PreviewLines(const std::string& out) {
  static const std::regex kLine(
      R"(^(\S+) +[-RHSVDA]{6} +(<DIR>|\d+)  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d(?:  (.*))?$)");
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kLine)) lines.emplace_back(m[1], m[3]);
  }
  return lines;
}

std::vector<std::string> Paths(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::vector<std::string> paths;
  for (const auto& l : lines) paths.push_back(l.first);
  return paths;
}

// The paths of the entry lines of a log, in the order the run wrote them.
std::vector<std::string> LoggedEntries(const std::string& log) {
  std::vector<std::string> paths;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '>') continue;
    paths.push_back(line.substr(1, line.find(' ') - 1));
  }
  return paths;
}

// `drive` is mounted as C:, D: holds the log, out of the tree.
struct Rig {
  TempDir work, logs;
  std::string Mounts(const std::string& drive) const {
    return ShellQuote("--drive=C:" + drive) + " " + ShellQuote("--drive=D:" + logs.path());
  }
  // The preview's exit status and standard output; its standard error in
  // err.txt of `work`.
  CommandResult Preview(const std::string& drive, const std::string& fileSpec) const {
    RunResult r = ProgramRun(work.path())
                      .Options(Mounts(drive))
                      .NoScreenFile()
                      .Args(ShellQuote("--list-tree=" + fileSpec))
                      .Run();
    return CommandResult{r.exit, r.out};
  }
  // A real run without questions; returns the entries its log names.
  std::vector<std::string> Delete(const std::string& drive, const std::string& fileSpec) const {
    RunResult r = RunHeadless(work.path(), NV_BINARY, Mounts(drive),
                              "-C- -O+ -S+ '-GD:\\RUN.LOG' " + ShellQuote(fileSpec), "/dev/null");
    EXPECT_EQ(r.exit, 0) << r.screen << r.out << r.err;
    return LoggedEntries(logs.ReadFile("RUN.LOG"));
  }
};

// Every file and directory below root with its mode and size.
std::string TreeState(const std::string& root) {
  return RunCommand("cd " + Quote(root) + " && find . -printf '%p %m %s\\n' | sort").out;
}

TEST(TreePreview, OnAHostTreeItNamesWhatTheRecursiveRunThenDeletesInItsOrder) {
  for (const char* fileSpec : {"C:\\PROJ\\*.*", "C:\\PROJ\\*.TMP", "C:\\PROJ\\SUB", "C:\\*.TXT"}) {
    SCOPED_TRACE(fileSpec);
    Rig rig;
    TempDir drive;
    for (const char* f : {"PROJ/x.tmp", "PROJ/NOTE.TMP", "PROJ/x.tmpl", "PROJ/KEEP.TXT",
                          "PROJ/SUB/z.tmp", "PROJ/SUB/Old Notes.tmp", "PROJ/SUB/DEEP/A.TMP",
                          "PROJ/SUB/.secret.tmp", "PROJ/E/README.md",
                          "TOP.TXT", "PROJ/SUB/SUB"}) {
      drive.WriteFile(f, f);
    }
    ASSERT_EQ(chmod((drive / "PROJ/SUB/z.tmp").c_str(), 0444), 0);
    const std::string before = TreeState(drive.path());

    CommandResult preview = rig.Preview(drive.path(), fileSpec);
    ASSERT_EQ(preview.status, 0) << preview.out << rig.work.ReadFile("err.txt");
    EXPECT_EQ(TreeState(drive.path()), before);
    const auto lines = PreviewLines(preview.out);
    EXPECT_NE(preview.out.find(std::to_string(lines.size()) + " entr"), std::string::npos)
        << preview.out;

    const std::vector<std::string> deleted = rig.Delete(drive.path(), fileSpec);
    EXPECT_EQ(Paths(lines), deleted) << preview.out;
    // Each line names the host entry it stands for.
    for (const auto& [dos, host] : lines) {
      if (dos.rfind("C:\\PROJ\\X~", 0) == 0) {
        EXPECT_EQ(host, "x.tmpl");
      } else if (dos == "C:\\PROJ\\SUB\\Z.TMP") {
        EXPECT_EQ(host, "z.tmp");
      } else if (dos.rfind("C:\\PROJ\\SUB\\OLDN~", 0) == 0) {
        EXPECT_EQ(host, "Old Notes.tmp");
      }
    }
  }
}

// On a FAT image: the volume label, hidden and system files, a hidden
// directory at the top, long names.
TEST(TreePreview, OnAFatImageItNamesWhatTheRecursiveRunThenDeletesInItsOrder) {
  if (std::string tool = MissingTool({"mkfs.fat", "mcopy", "mmd", "mattrib", "mlabel"});
      !tool.empty())
    GTEST_SKIP() << tool << " is not installed (dosfstools, mtools)";
  for (const char* fileSpec : {"C:\\*.*", "C:\\*.TXT", "C:\\SUB\\*.*"}) {
    SCOPED_TRACE(fileSpec);
    Rig rig;
    const std::string image = rig.work / "disk.img";
    MakeImage(image, 12);
    FillSampleTree(image, rig.work.path(), "PREVIEW");
    ASSERT_EQ(Mtools("mmd", image, "::SUB/INNER").status, 0);
    rig.work.WriteFile("f", "inner");
    ASSERT_EQ(Mtools("mcopy", image, Quote(rig.work / "f") + " ::SUB/INNER/page.tmpl").status, 0);
    const std::string before = ReadBytes(image);

    CommandResult preview = rig.Preview(image, fileSpec);
    ASSERT_EQ(preview.status, 0) << preview.out << rig.work.ReadFile("err.txt");
    EXPECT_EQ(ReadBytes(image), before);
    const auto lines = PreviewLines(preview.out);
    ASSERT_FALSE(lines.empty()) << preview.out;
    EXPECT_EQ(Paths(lines), rig.Delete(image, fileSpec)) << preview.out;
    for (const auto& [dos, longName] : lines) {
      if (dos.rfind("C:\\LONGFI~", 0) == 0) {
        EXPECT_EQ(longName, "Long File Name.text");
      }
    }
  }
}

TEST(TreePreview, ASpecificationThatNamesNoSearchableDirectoryIsSaidAndEndsWithTwo) {
  Rig rig;
  TempDir drive;
  drive.WriteFile("A.TXT", "a");
  const struct {
    const char* fileSpec;
    const char* reason;
  } cases[] = {{"C:\\NOPE\\*.*", "path not found"},
               {"E:\\*.*", "the drive is not mounted"},
               {"C:\\*.BACKUP", "the mask does not fit 8.3"},
               {"C:\\A TXT", "no valid DOS name"}};
  for (const auto& c : cases) {
    CommandResult r = rig.Preview(drive.path(), c.fileSpec);
    EXPECT_EQ(r.status, 2) << c.fileSpec << r.out;
    const std::string err = rig.work.ReadFile("err.txt");
    EXPECT_EQ(err, std::string("norvakel: --list-tree: '") + c.fileSpec + "': " + c.reason + "\n");
  }
  EXPECT_TRUE(drive.Exists("A.TXT"));
}

// As an ordinary user, a directory below the named one that cannot be read:
// the preview shows what could be searched, says that not every directory
// could be, and ends with 2, so a script does not take it for the whole.
TEST(TreePreview, ADirectoryThatCannotBeReadIsSaidAndEndsWithTwo) {
  if (const std::string why = WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  TempDir drive, work;
  drive.WriteFile("T/A.TXT", "a");
  drive.WriteFile("T/LOCKED/B.TXT", "b");
  ASSERT_EQ(RunCommand("chown -R 65534:65534 " + Quote(drive.path()) + " " + Quote(work.path()))
                .status,
            0);
  ASSERT_EQ(chmod((drive / "T/LOCKED").c_str(), 0), 0);
  CommandResult r = RunCommand(
      "cd " + Quote(drive.path()) + " && setpriv --reuid=65534 --regid=65534 --clear-groups -- " +
      "sh -c " +
      ShellQuote(std::string(NV_BINARY) + " --list-tree='C:\\T\\*.*' >" +
                 ShellQuote(work / "out.txt") + " 2>" + ShellQuote(work / "err.txt")));
  chmod((drive / "T/LOCKED").c_str(), 0755);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(Paths(PreviewLines(work.ReadFile("out.txt"))),
            (std::vector<std::string>{"C:\\T\\A.TXT", "C:\\T"}));
  EXPECT_EQ(work.ReadFile("err.txt"),
            "norvakel: --list-tree: 'C:\\T\\*.*': not every directory could be searched: "
            "access denied\n");
  EXPECT_TRUE(drive.Exists("T/LOCKED/B.TXT"));
}

}  // namespace
}  // namespace nv::test
