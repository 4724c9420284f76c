// The README's examples, pasted into bash in a terminal as a user would paste
// them, with -F+ added so that nothing is deleted, select what the README says
// they select. A DOS path the shell mangles (unquoted backslashes vanish, an
// unquoted * is expanded by the shell) selects something else, and fails here.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/data_probe.h"
#include "support/fat_image_tools.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// The lines of the shell block of the README's section `heading`.
std::vector<std::string> ReadmeExamples(const std::string& heading = "### Examples") {
  std::ifstream in(std::string(NV_SOURCE_DIR) + "/README.md");
  std::vector<std::string> lines;
  bool inSection = false, inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("### ", 0) == 0) inSection = line == heading;
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      if (inBlock) break;
      inBlock = true;
      continue;
    }
    if (inBlock && !line.empty()) lines.push_back(line);
  }
  return lines;
}

// The example line with the screen file and -F+ put in: the screen file as
// the first platform option, -F+ as the first switch after the options.
std::string WithFakeMode(const std::string& line, const std::string& screenFile) {
  const std::string program = "norvakel ";
  EXPECT_EQ(line.rfind(program, 0), 0u) << line;
  std::string rest = line.substr(program.size());
  size_t pos = 0;
  while (rest.compare(pos, 2, "--") == 0) pos = rest.find(' ', pos) + 1;
  return std::string(NV_BINARY) + " --screen=" + screenFile + " " + rest.substr(0, pos) + "-F+ " +
         rest.substr(pos);
}

// The paths of the entry lines on a final screen: a mark, the path, its size
// or <DIR>, the percentage.
std::set<std::string> SelectedPaths(const std::string& screen) {
  static const std::regex kEntry(R"(^[ >](\S+) +(<DIR>|[\d,]+) +\d+%$)");
  std::set<std::string> paths;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kEntry)) paths.insert(m[1]);
  }
  return paths;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(ReadmeExamples, PastedIntoBashTheySelectWhatTheReadmeSays) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  if (std::string tool = MissingTool({"bash", "mkfs.fat", "mcopy", "mmd"}); !tool.empty()) {
    GTEST_SKIP() << tool << " is not installed";
  }
  TempDir tree, scratch;
  // z.bak matches the program's *.BAK but not the shell's: an unquoted mask
  // that the shell expands leaves it out. TEMPFILE.TXT and OTHER are what
  // C:TEMP*.* (the path without its backslashes) would reach. Each file is of
  // a size no file system keeps inline: the examples that clean, and the
  // preview's "clean:" lines, say the same wherever the temporary directory
  // lies.
  const std::string contents(kBeyondInline, 'd');
  for (const char* f :
       {"A.BAK", "B.BAK", "z.bak", "KEEP.TXT", "X.TMP", "Y.OLD", "TEMPFILE.TXT", "TEMP/A.TXT",
        "TEMP/SUB/B.TXT", "OTHER/FILE.TXT", "SUB/Z.TMP", "SUB/C.BAK", "OLD/R.TXT", "OLD/S.TXT",
        "DOCS/Report 2024.doc", "DOCS/NOTES.DOC", "DOCS/other.txt"}) {
    tree.WriteFile(f, contents);
  }
  tree.WriteFile("JOBS.PAR", "*.BAK\r\n");
  ASSERT_EQ(chmod((tree / "OLD/R.TXT").c_str(), 0444), 0);
  const std::string image = tree / "floppy.img";
  ASSERT_EQ(RunCommand("mkfs.fat -C " + Quote(image) + " 1440").status, 0);
  scratch.WriteFile("f", "floppy data");
  ASSERT_EQ(Mtools("mcopy", image, Quote(scratch / "f") + " ::FLOPPY1.TXT").status, 0);
  ASSERT_EQ(Mtools("mmd", image, "::DIR").status, 0);
  ASSERT_EQ(Mtools("mcopy", image, Quote(scratch / "f") + " ::DIR/F2.TXT").status, 0);
  const std::string imageBefore = ReadBytes(image);

  // What each example selects in this tree, by the start of its line.
  const std::map<std::string, std::set<std::string>> expected = {
      {"norvakel '*.BAK'", {"A.BAK", "B.BAK", "Z.BAK"}},
      {"norvakel -S+ -L+ 'C:\\TEMP\\*.*'",
       {"C:\\TEMP\\A.TXT", "C:\\TEMP\\SUB\\B.TXT", "C:\\TEMP\\SUB", "C:\\TEMP"}},
      {"norvakel -F+ -S+ 'C:\\*.TMP'", {"C:\\X.TMP", "C:\\SUB\\Z.TMP"}},
      {"norvakel -C- -O+ 'OLD\\*.*'", {"OLD\\R.TXT", "OLD\\S.TXT"}},
      {"norvakel '-PJOBS.PAR' '*.OLD'", {"A.BAK", "B.BAK", "Z.BAK", "Y.OLD"}},
      {"norvakel --drive=A:floppy.img -S+ -L+ 'A:\\*.*'",
       {"A:\\FLOPPY1.TXT", "A:\\DIR\\F2.TXT", "A:\\DIR"}},
      {"norvakel --verify --record=run.jsonl -C- -L+ 'C:\\TEMP\\*.TXT'", {"C:\\TEMP\\A.TXT"}},
  };
  const std::string listLine = "norvakel --list='C:\\DOCS\\*.DOC'";
  const std::string treeLine = "norvakel --list-tree='C:\\TEMP\\*.*'";

  TmuxSession tmux(80, 25);
  tmux.Run("cd " + ShellQuote(tree.path()) + " && exec bash --norc --noprofile");
  ASSERT_TRUE(tmux.WaitForPrompt()) << "no bash prompt";

  std::vector<std::string> examples = ReadmeExamples();
  ASSERT_EQ(examples.size(), expected.size() + 2) << "an example without an expectation here";
  int n = 0;
  for (const std::string& line : examples) {
    if (line.rfind(listLine, 0) == 0) {
      // Pasted as it is: a listing changes nothing anyway.
      tmux.Run("clear");
      ASSERT_TRUE(tmux.WaitForPrompt());
      tmux.SendKeys({std::string(NV_BINARY) + line.substr(8)}, true);
      tmux.SendKeys({"Enter"});
      ASSERT_TRUE(tmux.WaitForText("2 entries")) << line;
      std::string pane;
      for (const std::string& row : tmux.Capture()) pane += row + "\n";
      EXPECT_NE(pane.find("Directory of C:\\DOCS\\*.DOC"), std::string::npos) << pane;
      EXPECT_TRUE(
          std::regex_search(pane, std::regex(R"(\nREPO~\w{3}\.DOC .*  Report 2024\.doc\n)")))
          << pane;
      EXPECT_TRUE(std::regex_search(pane, std::regex(R"(\nNOTES\.DOC .*  NOTES\.DOC\n)"))) << pane;
      EXPECT_EQ(pane.find("other.txt"), std::string::npos) << pane;
      continue;
    }
    if (line.rfind(treeLine, 0) == 0) {
      // Pasted as it is too: the preview changes nothing. What -S+ on TEMP
      // deletes, in its order: the files, each with what a clean reaches,
      // then SUB, then TEMP.
      tmux.Run("clear");
      ASSERT_TRUE(tmux.WaitForPrompt());
      tmux.SendKeys({std::string(NV_BINARY) + line.substr(8)}, true);
      tmux.SendKeys({"Enter"});
      ASSERT_TRUE(tmux.WaitForText("4 entries")) << line;
      // Each line ends with the entry's host path; a line longer than the
      // pane runs on in the next row.
      std::string pane;
      for (const std::string& row : tmux.Capture()) pane += row + (row.size() < 80 ? "\n" : "");
      const std::string root = tree.path();
      EXPECT_TRUE(std::regex_search(
          pane,
          std::regex(R"(Tree of C:\\TEMP\\\*\.\*\n)"
                     R"(C:\\TEMP\\A\.TXT .*  \S+/TEMP/A\.TXT\n  clean: reaches the data\n)"
                     R"(C:\\TEMP\\SUB\\B\.TXT .*  \S+/TEMP/SUB/B\.TXT\n  clean: reaches the data\n)"
                     R"(C:\\TEMP\\SUB .*<DIR>.*  \S+/TEMP/SUB\n)"
                     R"(C:\\TEMP .*<DIR>.*  \S+/TEMP\n4 entries\n)")))
          << pane;
      EXPECT_NE(pane.find("  " + root + "/TEMP/SUB/B.TXT\n"), std::string::npos) << pane;
      continue;
    }
    auto it = expected.end();
    for (auto e = expected.begin(); e != expected.end(); ++e) {
      if (line.rfind(e->first + " ", 0) == 0) it = e;
    }
    ASSERT_NE(it, expected.end()) << "no expectation for the README line: " << line;
    const std::string screen = scratch / ("screen" + std::to_string(++n) + ".txt");
    ASSERT_TRUE(tmux.WaitForPrompt());
    tmux.SendKeys({WithFakeMode(line, screen)}, true);
    tmux.SendKeys({"Enter"});
    // Answer each confirmation when the cursor waits at it (a parameter
    // file and a later specification ask one each); the run ends at the prompt.
    for (int i = 0; i < 100 && !tmux.WaitForPrompt(std::chrono::milliseconds(200)); ++i) {
      const std::string row = tmux.Row(tmux.CursorRow());
      const std::string question = "Proceed [Y,N]? :";
      if (row.size() >= question.size() &&
          row.compare(row.size() - question.size(), question.size(), question) == 0) {
        tmux.SendKeys({"Y"}, true);
      }
    }
    ASSERT_TRUE(tmux.WaitForPrompt()) << line;
    tmux.Run("(exit $?)");
    EXPECT_EQ(tmux.WaitForExit(), 0) << line;
    const std::string shown = ReadAll(screen);
    EXPECT_EQ(SelectedPaths(shown), it->second) << line << "\n" << shown;
    EXPECT_NE(shown.find("FAKE MODE activated"), std::string::npos) << shown;
  }

  // Fake mode: every file is still there, the image untouched.
  for (const char* f : {"A.BAK", "z.bak", "TEMP/SUB/B.TXT", "OLD/R.TXT", "SUB/Z.TMP"}) {
    EXPECT_TRUE(tree.Exists(f)) << f;
  }
  EXPECT_EQ(ReadBytes(image), imageBefore);
}

// The README's lines for scripts and cron, pasted into bash as a cron job
// runs them: no terminal, standard input from /dev/null, norvakel found on
// the PATH. Each runs twice on the same directory, as on two nights: both
// runs end with 0 and delete what OLD holds then, read-only files included,
// and the log says what each run did.
TEST(ReadmeExamples, TheScriptLinesRunTwiceFromCronEndWithZeroAndDeleteOldFiles) {
  if (std::string tool = MissingTool({"bash", "setsid"}); !tool.empty()) {
    GTEST_SKIP() << tool << " is not installed";
  }
  const std::vector<std::string> lines = ReadmeExamples("### Scripts and cron");
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    TempDir tree, bin;
    ASSERT_EQ(symlink(NV_BINARY, (bin / "norvakel").c_str()), 0);
    tree.WriteFile("KEEP.TXT", "keep");
    const std::string job = "cd " + ShellQuote(tree.path()) + " && PATH=" + ShellQuote(bin.path()) +
                            ":\"$PATH\" setsid -w bash --norc --noprofile -c " + ShellQuote(line) +
                            " </dev/null >" + ShellQuote(bin / "out.txt") + " 2>&1";
    for (int night = 1; night <= 2; ++night) {
      SCOPED_TRACE("night " + std::to_string(night));
      const std::string ro = "OLD/R" + std::to_string(night) + ".TXT";
      const std::string rw = "OLD/S" + std::to_string(night) + ".TXT";
      tree.WriteFile(ro, "read-only");
      tree.WriteFile(rw, "old");
      ASSERT_EQ(chmod((tree / ro).c_str(), 0444), 0);
      const int status = std::system(job.c_str());
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0) << bin.ReadFile("out.txt");
      EXPECT_FALSE(tree.Exists(ro));
      EXPECT_FALSE(tree.Exists(rw));
      EXPECT_TRUE(tree.Exists("KEEP.TXT"));
      const std::string log =
          tree.Exists("RUN.LOG") ? tree.ReadFile("RUN.LOG") : tree.ReadFile("norvakel.log");
      const std::string entry = ">OLD\\R" + std::to_string(night) + ".TXT ";
      EXPECT_NE(log.find(entry), std::string::npos) << log;
      // A new log holds this night's run only; an appended one both.
      const bool appended = !tree.Exists("RUN.LOG");
      size_t runs = 0;
      for (size_t at = 0; (at = log.find("Logging started ", at)) != std::string::npos; ++at)
        ++runs;
      EXPECT_EQ(runs, appended ? static_cast<size_t>(night) : 1u) << log;
    }
  }
}

}  // namespace
}  // namespace nv::test
