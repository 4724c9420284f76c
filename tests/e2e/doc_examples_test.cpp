// The examples of the README and the manual page come from the program
// itself: on the tree they describe, each listing the README shows is what
// --list or --list-tree prints (dates aside), every alias the two name is
// one the program shows, and the hidden-directory example does what it
// says.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/data_probe.h"
#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// Where the README's listings say the tree stands.
constexpr const char* kDocRoot = "/home/you/work";

std::string Source(const std::string& relative) {
  std::ifstream in(std::string(NV_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tree the examples show, with the sizes they show.
void MakeTree(const TempDir& root) {
  root.WriteFile("Meeting notes.md", std::string(312, 'm'));
  root.WriteFile("README.md", std::string(5638, 'r'));
  root.WriteFile("readme.md", std::string(120, 'r'));
  root.WriteFile("PROJ/NOTE.TMP", "note");
  root.WriteFile("PROJ/x.tmpl", "template");
  root.WriteFile("PROJ/SUB/Old Notes.tmp", "old notes");
  root.WriteFile("APP/.git/objects/pack.bak", "pack");
  root.WriteFile("APP/src/.cache/old.bak", "cache");
}

std::string WithoutDates(std::string text) {
  static const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(text, kStamp, "YYYY-MM-DD hh:mm:ss");
}

struct Example {
  std::string option;   // "--list='C:\*.MD'"
  std::string listing;  // the lines the README shows after the command
};

// Each README block that starts with "$ ... norvakel --list...".
std::vector<Example> ReadmeListings() {
  std::vector<Example> examples;
  std::istringstream in(Source("README.md"));
  bool inBlock = false;
  Example* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
      current = nullptr;
      continue;
    }
    if (!inBlock) continue;
    const size_t command = line.find("norvakel --list");
    if (line.rfind("$ ", 0) == 0 && command != std::string::npos) {
      examples.push_back({line.substr(command + 9), ""});
      current = &examples.back();
    } else if (current) {
      current->listing += line + "\n";
    }
  }
  return examples;
}

// The host paths of the files that `listing` says a clean reaches: each
// entry line ends with the host path after its time, and such a file's
// line is followed by "  clean: reaches the data".
std::vector<std::string> ReachedFiles(const std::string& listing) {
  static const std::regex kEntry(R"(\d\d:\d\d:\d\d  (.+)$)");
  std::vector<std::string> files;
  std::istringstream in(listing);
  std::string host;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line == "  clean: reaches the data" && !host.empty()) files.push_back(host);
    host = std::regex_search(line, m, kEntry) ? m[1].str() : "";
  }
  return files;
}

std::string ShowOn(const TempDir& root, const std::string& option) {
  return RunCommand("cd " + Quote(root.path()) + " && " + NV_BINARY + " " + option + " 2>&1").out;
}

TEST(DocExamples, TheReadmeListingsAreWhatTheProgramPrints) {
  TempDir root;
  MakeTree(root);
  const std::vector<Example> examples = ReadmeListings();
  ASSERT_GE(examples.size(), 2u);
  // The listings show small files that a clean reaches. Where the temporary
  // directory keeps such a file's data inside its metadata (btrfs), the
  // program rightly says that it does not: such a listing is left
  // unchecked, and the test says so.
  std::string unchecked;
  for (const Example& e : examples) {
    SCOPED_TRACE(e.option);
    std::string expected = e.listing;
    for (size_t at; (at = expected.find(kDocRoot)) != std::string::npos;)
      expected.replace(at, std::string(kDocRoot).size(), root.path());
    const std::vector<std::string> reached = ReachedFiles(expected);
    if (std::any_of(reached.begin(), reached.end(),
                    [](const std::string& file) { return DataIsInline(file).value_or(false); })) {
      unchecked += " " + e.option;
      continue;
    }
    EXPECT_EQ(WithoutDates(ShowOn(root, e.option)), WithoutDates(expected));
  }
  if (!unchecked.empty()) GTEST_SKIP() << kSmallFilesInline << "; not checked:" << unchecked;
}

TEST(DocExamples, EveryAliasTheDocsNameIsOneTheProgramShows) {
  TempDir root;
  MakeTree(root);
  std::string shown;
  for (const char* dir : {"C:\\", "C:\\PROJ", "C:\\PROJ\\SUB", "C:\\APP", "C:\\APP\\SRC"})
    shown += ShowOn(root, ShellQuote(std::string("--list=") + dir));
  std::set<std::string> aliases;
  static const std::regex kAlias(R"([A-Z0-9_]{1,7}~[A-Z0-9]{1,7}(\.[A-Z0-9]{1,3})?)");
  for (std::sregex_iterator it(shown.begin(), shown.end(), kAlias), end; it != end; ++it)
    aliases.insert(it->str());
  for (const char* doc : {"README.md", "docs/norvakel.1.in"}) {
    const std::string text = Source(doc);
    int named = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), kAlias), end; it != end; ++it, ++named)
      EXPECT_TRUE(aliases.contains(it->str())) << doc << " names " << it->str() << "; shown:\n"
                                               << shown;
    EXPECT_GT(named, 0) << doc;
  }
}

// "In a project's root norvakel -S+ '*.BAK' enters .git and deletes
// .git/objects/pack.bak, but does not enter src/.cache"; naming src does.
TEST(DocExamples, TheHiddenDirectoryExampleDoesWhatItSays) {
  TempDir root, work;
  MakeTree(root);
  RunResult r = RunHeadless(work.path(), NV_BINARY, ShellQuote("--drive=C:" + (root / "APP")),
                            "-C- -S+ '*.BAK'", "/dev/null");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(root.Exists("APP/.git/objects/pack.bak"));
  EXPECT_EQ(root.ReadFile("APP/src/.cache/old.bak"), "cache");

  // "'C:\SRC\*.BAK' enters src/.cache".
  r = RunHeadless(work.path(), NV_BINARY, ShellQuote("--drive=C:" + (root / "APP")),
                  "-C- -S+ 'C:\\SRC\\*.BAK'", "/dev/null");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(root.Exists("APP/src/.cache/old.bak"));
}

}  // namespace
}  // namespace nv::test
