// --list-tree on the real binary: the preview of a recursive run names the
// same entries, in the same order, as the entry lines that a real -S+ run
// with the same file specification then writes to its log, each with the
// host or long name it stands for, and changes nothing itself.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/data_probe.h"
#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/loop_mount.h"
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
                          "PROJ/SUB/.secret.tmp", "PROJ/E/README.md", "TOP.TXT", "PROJ/SUB/SUB"}) {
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
    // Each line names the host path of the entry it stands for.
    for (const auto& [dos, host] : lines) {
      if (dos.rfind("C:\\PROJ\\X~", 0) == 0) {
        EXPECT_EQ(host, drive / "PROJ/x.tmpl");
      } else if (dos == "C:\\PROJ\\SUB\\Z.TMP") {
        EXPECT_EQ(host, drive / "PROJ/SUB/z.tmp");
      } else if (dos.rfind("C:\\PROJ\\SUB\\OLDN~", 0) == 0) {
        EXPECT_EQ(host, drive / "PROJ/SUB/Old Notes.tmp");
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
    for (const auto& [dos, hostPath] : lines) {
      if (dos.rfind("C:\\LONGFI~", 0) == 0) {
        EXPECT_EQ(hostPath, image + ":\\Long File Name.text");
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

// The line below each file of a preview that tells what cleaning would
// reach: "" when the file has none.
std::string ReachOf(const std::string& out, const std::string& dosPath) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(dosPath + " ", 0) != 0) continue;
    std::string next;
    return std::getline(in, next) && next.rfind("  clean: ", 0) == 0 ? next.substr(9) : "";
  }
  return "";
}

// Below each file the preview tells whether cleaning would reach its data,
// before anything is touched; a hard-linked file's last name in the run's
// order is cleaned, its earlier ones are not. A fake run shows the same as
// far as it can be told before writing, and its record holds it.
TEST(TreePreview, EachFileSaysWhetherCleaningReachesItsData) {
  Rig rig;
  TempDir drive;
  // The files with data are of a size no file system keeps inline: each
  // answer below is the same wherever the temporary directory lies.
  drive.WriteFile("A.TXT", std::string(kBeyondInline, 'a'));
  drive.WriteFile("E.TXT", "");
  drive.WriteFile("S/B.TXT", std::string(kBeyondInline, 'b'));
  ASSERT_EQ(symlink("A.TXT", (drive / "L.TXT").c_str()), 0);
  ASSERT_EQ(link((drive / "A.TXT").c_str(), (drive / "S/H.TXT").c_str()), 0);
  const std::string before = TreeState(drive.path());
  CommandResult preview = rig.Preview(drive.path(), "C:\\*.*");
  ASSERT_EQ(preview.status, 0) << preview.out << rig.work.ReadFile("err.txt");
  EXPECT_EQ(TreeState(drive.path()), before);
  for (const auto& [path, reach] : std::vector<std::pair<std::string, std::string>>{
           {"C:\\A.TXT", "not: other links"},
           {"C:\\E.TXT", "no data: deleted as an entry"},
           {"C:\\L.TXT", "no data: deleted as an entry"},
           {"C:\\S\\B.TXT", "reaches the data"},
           {"C:\\S\\H.TXT", "reaches the data"},
           {"C:\\S", ""}}) {
    EXPECT_EQ(ReachOf(preview.out, path), reach) << path << "\n" << preview.out;
  }

  RunResult fake = RunHeadless(
      rig.work.path(), NV_BINARY,
      rig.Mounts(drive.path()) + " " + ShellQuote("--record=" + (rig.logs / "run.jsonl")),
      "-F+ -S+ -L+ -C- 'C:\\*.*'", "/dev/null");
  EXPECT_EQ(fake.exit, 0) << fake.screen << fake.err;
  EXPECT_EQ(TreeState(drive.path()), before);
  const std::string kOtherLinks = "File has other links.  Not cleaned, only this name deleted!";
  EXPECT_NE(fake.screen.find(kOtherLinks), std::string::npos) << fake.screen;
  const std::string record = rig.logs.ReadFile("run.jsonl");
  EXPECT_NE(
      record.find("\"outcome\":\"fake\",\"reason\":\"fake mode: nothing on the disk changed; " +
                  kOtherLinks + "\""),
      std::string::npos)
      << record;
  EXPECT_NE(
      record.find(
          "\"outcome\":\"fake\",\"reason\":\"fake mode: nothing on the disk changed; no data\""),
      std::string::npos)
      << record;
}

// The same on media whose files a clean cannot reach, each said before
// anything is touched.
TEST(TreePreview, OnEachMediumItSaysWhyCleaningCannotReachAFile) {
  struct Medium {
    const char* mkfs;
    int megabytes;
    const char* make;  // a shell command run in the mounted file system
    const char* reach;
  };
  const Medium media[] = {
      {"mkfs.btrfs -q -f", 128, "head -c 100000 /dev/urandom > F.DAT", "not: copied on write"},
      {"mkfs.xfs -q -f -m reflink=1", 300,
       "head -c 100000 /dev/urandom > F.DAT && cp --reflink=always F.DAT G.DAT",
       "not: shared extents"},
      {"mkfs.ext4 -q -F -O inline_data", 16, "printf small > F.DAT", "not: inline data"},
      {"mkfs.btrfs -q -f", 128,
       "touch F.DAT && chattr +C F.DAT && head -c 100000 /dev/urandom >> F.DAT && sync && "
       "btrfs -q subvolume snapshot . SNAP >/dev/null && btrfs -q subvolume delete -c SNAP "
       ">/dev/null",
       "not: written before its subvolume's last snapshot"},
      {"mkfs.btrfs -q -f", 128,
       "touch F.DAT && chattr +C F.DAT && head -c 100000 /dev/urandom >> F.DAT",
       "reaches the data"},
      {"mkfs.xfs -q -f -m reflink=1", 300, "head -c 100000 /dev/urandom > F.DAT",
       "reaches the data"},
  };
  for (const Medium& m : media) {
    SCOPED_TRACE(std::string(m.mkfs) + ": " + m.make);
    Rig rig;
    TempDir dir;
    LoopMount disk(dir, m.mkfs, m.megabytes);
    if (!disk.why().empty()) GTEST_SKIP() << disk.why();
    ASSERT_EQ(RunCommand("cd " + Quote(disk.mountPoint()) + " && " + m.make + " && sync").status,
              0);
    CommandResult preview = rig.Preview(disk.mountPoint(), "C:\\F.DAT");
    ASSERT_EQ(preview.status, 0) << preview.out << rig.work.ReadFile("err.txt");
    EXPECT_EQ(ReachOf(preview.out, "C:\\F.DAT"), m.reach) << preview.out;
  }
}

// As an ordinary user, a directory below the named one that cannot be read:
// the preview shows what could be searched, says that not every directory
// could be, and ends with 2, so a script does not take it for the whole.
TEST(TreePreview, ADirectoryThatCannotBeReadIsSaidAndEndsWithTwo) {
  if (const std::string why = WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  TempDir drive, work;
  drive.WriteFile("T/A.TXT", "a");
  drive.WriteFile("T/LOCKED/B.TXT", "b");
  ASSERT_EQ(
      RunCommand("chown -R 65534:65534 " + Quote(drive.path()) + " " + Quote(work.path())).status,
      0);
  ASSERT_EQ(chmod((drive / "T/LOCKED").c_str(), 0), 0);
  CommandResult r =
      RunCommand("cd " + Quote(drive.path()) +
                 " && setpriv --reuid=65534 --regid=65534 --clear-groups -- " + "sh -c " +
                 ShellQuote(std::string(NV_BINARY) + " --list-tree='C:\\T\\*.*' >" +
                            ShellQuote(work / "out.txt") + " 2>" + ShellQuote(work / "err.txt")));
  chmod((drive / "T/LOCKED").c_str(), 0755);
  EXPECT_EQ(r.status, 2) << r.out;
  // The run stops at C:\T, which LOCKED keeps: the preview says so and
  // lists C:\T apart, after the entries the run takes.
  const std::string out = work.ReadFile("out.txt");
  EXPECT_EQ(Paths(PreviewLines(out)), (std::vector<std::string>{"C:\\T\\A.TXT", "C:\\T"}));
  EXPECT_NE(out.find("Not removed, the run stops here:\nC:\\T "), std::string::npos) << out;
  EXPECT_NE(out.find("\n1 entry\n"), std::string::npos) << out;
  const std::string locked = "C:\\T\\LOCKED (" + drive.path() + "/T/LOCKED)";
  EXPECT_EQ(work.ReadFile("err.txt"),
            "norvakel: " + locked +
                ": Directory cannot be read, not searched\n"
                "norvakel: --list-tree: 'C:\\T\\*.*': the run would stop at C:\\T: it cannot be "
                "removed, kept by " +
                locked + ", Directory cannot be read, not searched\n");
  EXPECT_TRUE(drive.Exists("T/LOCKED/B.TXT"));
}

// A tree the recursive run cannot empty: something the walk leaves keeps a
// directory, whose removal then fails and ends the run. The preview and the
// run that follows it see the same tree (a mount made for the case holds
// for both); the preview lists exactly what the run then deletes and
// removes, marks the directory where it stops with the same entry that the
// run's failure line names, and ends with 2.
struct HostileTree {
  const char* name;
  // Makes the tree below `root` (host) or in the image; returns the shell
  // commands to run before both programs, "" for none.
  std::string (*make)(const TempDir& dir, const std::string& target);
  std::string stopsAt;  // the directory the run cannot remove
  std::string keptBy;   // the start of the entry that keeps it
};

// 30 levels of 8-character names below T: deeper than a DOS path reaches.
std::vector<std::string> DeepLevels() {
  std::vector<std::string> levels;
  std::string path = "T";
  for (int i = 1; i <= 30; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "/LEVEL%03d", i);
    path += name;
    levels.push_back(path);
  }
  return levels;
}

// The C:\T\LEVEL001\...\LEVEL0nn path of the deepest level the walk enters.
std::string DeepDosPath(int levels) {
  std::string path = "C:\\T";
  for (int i = 1; i <= levels; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "\\LEVEL%03d", i);
    path += name;
  }
  return path;
}

// The paths of the preview's entry lines before its "Not removed" line.
std::vector<std::string> Going(const std::string& out) {
  return Paths(PreviewLines(out.substr(0, out.find("Not removed"))));
}

// Runs the preview and then the real run in one shell, after `setup`;
// both outputs land in `work`.
void PreviewThenRun(const Rig& rig, const std::string& mounts, const std::string& setup,
                    const std::string& fileSpec) {
  const TempDir& w = rig.work;
  const std::string preview = std::string(NV_BINARY) + " " + mounts + " " +
                              ShellQuote("--list-tree=" + fileSpec) + " >" +
                              ShellQuote(w / "p.out") + " 2>" + ShellQuote(w / "p.err") +
                              "; echo $? >" + ShellQuote(w / "p.rc");
  const std::string run = "setsid -w " + std::string(NV_BINARY) + " " + mounts + " " +
                          ShellQuote("--screen=" + (w / "screen.txt")) +
                          " -C- -S+ '-GD:\\RUN.LOG' " + ShellQuote(fileSpec) + " </dev/null >" +
                          ShellQuote(w / "r.out") + " 2>" + ShellQuote(w / "r.err") +
                          "; echo $? >" + ShellQuote(w / "r.rc");
  std::string script = preview + "; " + run;
  if (!setup.empty()) script = "unshare -m sh -c " + ShellQuote(setup + " && " + script);
  RunCommand(script);
}

void ExpectPreviewMatchesRun(const Rig& rig, const HostileTree& t) {
  const std::string out = rig.work.ReadFile("p.out");
  const std::string previewErr = rig.work.ReadFile("p.err");
  const std::string runErr = rig.work.ReadFile("r.err");
  EXPECT_EQ(rig.work.ReadFile("p.rc"), "2\n") << out << previewErr;
  EXPECT_EQ(rig.work.ReadFile("r.rc"), "5\n") << runErr;
  // The run logs the entry line of the directory it then fails to remove.
  // An entry line holds the path's first characters only, up to its
  // column of sizes: a long path is compared by them.
  std::vector<std::string> logged = LoggedEntries(rig.logs.ReadFile("RUN.LOG"));
  std::vector<std::string> going = Going(out);
  going.push_back(t.stopsAt);
  ASSERT_EQ(going.size(), logged.size()) << out;
  for (size_t i = 0; i < going.size(); ++i) {
    std::string shown = logged[i];
    if (shown.ends_with("<DIR>")) shown.resize(shown.size() - 5);
    EXPECT_EQ(going[i].substr(0, shown.size()), shown) << i;
  }
  EXPECT_NE(out.find("Not removed, the run stops here:\n" + t.stopsAt + " "), std::string::npos)
      << out;
  // The same entry keeps it in both, with its host path.
  const size_t kept = runErr.find("; kept by ");
  ASSERT_NE(kept, std::string::npos) << runErr;
  const std::string keptBy = runErr.substr(kept + 2, runErr.size() - kept - 3);
  EXPECT_EQ(keptBy.rfind("kept by " + t.keptBy, 0), 0u) << keptBy;
  EXPECT_NE(out.find("\n  " + keptBy + "\n"), std::string::npos) << out << runErr;
  EXPECT_NE(previewErr.find("the run would stop at " + t.stopsAt + ": it cannot be removed, " +
                            keptBy + "\n"),
            std::string::npos)
      << previewErr;
}

// Previews and then runs on a host tree made by `t`; `left` is what stays.
void CheckHostTree(const HostileTree& t, const std::string& left) {
  SCOPED_TRACE(t.name);
  Rig rig;
  TempDir drive;
  const std::string setup = t.make(drive, drive.path());
  PreviewThenRun(rig, rig.Mounts(drive.path()), setup, "C:\\T\\*.*");
  ExpectPreviewMatchesRun(rig, t);
  EXPECT_TRUE(drive.Exists(left));
}

// 27 levels fit a DOS path; the 28th keeps the 27th.
const std::string kDeepStop = DeepDosPath(27);
const std::string kDeepKeeper = kDeepStop + "\\LEVEL028 (";

TEST(TreePreview, OnHostileHostTreesItListsExactlyWhatTheRunDeletesAndRemoves) {
  CheckHostTree({"a hidden directory two levels down",
                 [](const TempDir& d, const std::string&) {
                   d.WriteFile("T/A/.git/objects", "kept");
                   d.WriteFile("T/A/A.TXT", "a");
                   d.WriteFile("T/B/B.TXT", "b");
                   return std::string();
                 },
                 "C:\\T\\A", "C:\\T\\A\\GIT~"},
                "T/A/.git/objects");
  CheckHostTree({"a path deeper than a DOS path reaches",
                 [](const TempDir& d, const std::string&) {
                   d.WriteFile(DeepLevels().back() + "/DEEP.TXT", "deep");
                   d.WriteFile("T/TOP.TXT", "top");
                   return std::string();
                 },
                 kDeepStop, kDeepKeeper},
                DeepLevels().back() + "/DEEP.TXT");
}

// The mount is made in a mount namespace of its own, for the preview and
// the run alike, so nothing is left mounted whatever happens.
TEST(TreePreview, OnAHostTreeWithAMountPointItListsExactlyWhatTheRunDeletesAndRemoves) {
  if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  if (std::system("command -v unshare >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unshare";
  CheckHostTree({"a mount point",
                 [](const TempDir& d, const std::string&) {
                   d.WriteFile("OUTSIDE/KEEP.TXT", "outside");
                   d.WriteFile("T/M/UNDER.TXT", "under the mount");
                   d.WriteFile("T/B/B.TXT", "b");
                   return "mount --make-rprivate / && mount --bind " + ShellQuote(d / "OUTSIDE") +
                          " " + ShellQuote(d / "T/M");
                 },
                 "C:\\T", "C:\\T\\M ("},
                "T/M/UNDER.TXT");
}

TEST(TreePreview, OnHostileFatTreesItListsExactlyWhatTheRunDeletesAndRemoves) {
  if (std::string tool = MissingTool({"mkfs.fat", "mcopy", "mmd", "mattrib"}); !tool.empty())
    GTEST_SKIP() << tool << " is not installed (dosfstools, mtools)";
  const HostileTree trees[] = {
      {"a hidden directory two levels down",
       [](const TempDir& d, const std::string& image) {
         for (const char* dir : {"::T", "::T/A", "::T/A/HID", "::T/B"})
           EXPECT_EQ(Mtools("mmd", image, dir).status, 0);
         d.WriteFile("f", "data");
         for (const char* file : {"::T/A/HID/KEPT.TXT", "::T/A/A.TXT", "::T/B/B.TXT"})
           EXPECT_EQ(Mtools("mcopy", image, Quote(d / "f") + " " + file).status, 0);
         EXPECT_EQ(Mtools("mattrib", image, "+h ::T/A/HID").status, 0);
         return std::string();
       },
       "C:\\T\\A", "C:\\T\\A\\HID ("},
      {"a path deeper than a DOS path reaches",
       [](const TempDir& d, const std::string& image) {
         EXPECT_EQ(Mtools("mmd", image, "::T").status, 0);
         for (const std::string& level : DeepLevels())
           EXPECT_EQ(Mtools("mmd", image, "::" + level).status, 0);
         d.WriteFile("f", "data");
         EXPECT_EQ(Mtools("mcopy", image, Quote(d / "f") + " ::T/TOP.TXT").status, 0);
         return std::string();
       },
       kDeepStop, kDeepKeeper},
  };
  for (const HostileTree& t : trees) {
    SCOPED_TRACE(t.name);
    Rig rig;
    const std::string image = rig.work / "disk.img";
    MakeImage(image, 16);
    t.make(rig.work, image);
    PreviewThenRun(rig, rig.Mounts(image), "", "C:\\T\\*.*");
    ExpectPreviewMatchesRun(rig, t);
  }
}

}  // namespace
}  // namespace nv::test
