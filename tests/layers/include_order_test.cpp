// Reads every source file below src/ and checks each #include "..." against
// the layer order of docs/architecture.md: a folder includes its own files
// and those of folders on lower layers, never a folder on its own layer or
// above it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace nv::test {
namespace {

namespace fs = std::filesystem;

// The layers, lowest first. Folders on one layer are siblings and know
// nothing of each other.
const std::vector<std::vector<std::string>> kLayers = {
    {"dos"},
    {"platform/posix"},
    {"platform/process"},
    {"platform/terminal", "platform/disk"},
    {"platform/host", "platform/fat", "platform/listing"},
    {"platform/mount"},
    {"core"},
    {"textutil"},
    {"console"},
    {"walk", "erase"},
    {"run"},
};

// The drives are reached through the Drive interface (platform/disk) and the
// factory (platform/mount); no folder of the program names a drive's own
// files.
const std::set<std::string> kProgramFolders = {"core", "textutil", "console",
                                               "walk", "erase",    "run"};
const std::set<std::string> kDriveFolders = {"platform/host", "platform/fat"};

std::map<std::string, int> LayerOfFolder() {
  std::map<std::string, int> layer;
  for (size_t i = 0; i < kLayers.size(); ++i)
    for (const std::string& folder : kLayers[i]) layer[folder] = static_cast<int>(i);
  return layer;
}

// "platform/disk/drive.h" -> "platform/disk"; "walk/walker.h" -> "walk".
// Empty for a path with no folder.
std::string FolderOf(const std::string& path) {
  size_t first = path.find('/');
  if (first == std::string::npos) return {};
  if (path.compare(0, first, "platform") != 0) return path.substr(0, first);
  size_t second = path.find('/', first + 1);
  return second == std::string::npos ? std::string{} : path.substr(0, second);
}

struct Include {
  std::string file;  // below src/
  int line = 0;
  std::string target;  // as written between the quotes
};

std::vector<Include> QuotedIncludes(const fs::path& src) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      std::smatch m;
      if (std::regex_search(text, m, kInclude))
        found.push_back({fs::relative(entry.path(), src).generic_string(), number, m[1]});
    }
  }
  return found;
}

// Every include that breaks the order, one line each.
std::vector<std::string> Violations(const std::vector<Include>& includes) {
  const std::map<std::string, int> layer = LayerOfFolder();
  std::vector<std::string> bad;
  for (const Include& inc : includes) {
    const std::string where =
        inc.file + ":" + std::to_string(inc.line) + " includes \"" + inc.target + "\": ";
    const std::string from = FolderOf(inc.file);
    const std::string to = FolderOf(inc.target);
    if (!layer.count(from)) {
      bad.push_back(where + "folder " + from + " has no layer");
      continue;
    }
    if (inc.target.find("..") != std::string::npos || !layer.count(to)) {
      bad.push_back(where + "not a path below src/ in a folder with a layer");
      continue;
    }
    if (from == to) continue;
    if (layer.at(to) >= layer.at(from)) {
      bad.push_back(where + (layer.at(to) == layer.at(from) ? "sideways" : "upwards"));
    } else if (kProgramFolders.count(from) && kDriveFolders.count(to)) {
      bad.push_back(where + "the program reaches drives through platform/disk only");
    }
  }
  return bad;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(IncludeOrder, EveryIncludeLooksDown) {
  const fs::path src = fs::path(NV_SOURCE_DIR) / "src";
  const std::vector<Include> includes = QuotedIncludes(src);
  // Sanity: the reader found the sources and their includes.
  ASSERT_GT(includes.size(), 100u);
  const std::vector<std::string> bad = Violations(includes);
  EXPECT_TRUE(bad.empty()) << Joined(bad);
}

TEST(IncludeOrder, EverySourceFolderHasALayer) {
  const fs::path src = fs::path(NV_SOURCE_DIR) / "src";
  const std::map<std::string, int> layer = LayerOfFolder();
  std::vector<std::string> missing;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string folder = FolderOf(fs::relative(entry.path(), src).generic_string());
    if (!layer.count(folder)) missing.push_back(entry.path().string());
  }
  EXPECT_TRUE(missing.empty()) << Joined(missing);
}

// The checker itself, on includes made up for it: each kind of break is seen.
TEST(IncludeOrder, TheCheckerSeesEachKindOfBreak) {
  const std::vector<Include> good = {
      {"run/main.cpp", 1, "platform/mount/open_drive.h"},
      {"walk/walker.cpp", 2, "console/screen_messages.h"},
      {"platform/fat/fat_volume.h", 3, "platform/disk/drive.h"},
      {"platform/host/host_names.cpp", 4, "dos/ascii_case.h"},
      {"platform/listing/dir_listing.cpp", 5, "platform/disk/path_resolver.h"},
  };
  EXPECT_TRUE(Violations(good).empty()) << Joined(Violations(good));

  const std::vector<Include> broken = {
      {"walk/walker.h", 1, "run/startup.h"},                                  // upwards
      {"erase/entry_eraser.cpp", 2, "walk/walker.h"},                         // sideways
      {"platform/disk/drive_table.cpp", 3, "platform/fat/x.h"},               // upwards
      {"platform/host/host_drive.cpp", 4, "platform/fat/x.h"},                // sideways
      {"run/main.cpp", 5, "platform/host/host_drive.h"},                      // a drive's own file
      {"walk/walker.cpp", 6, "../run/startup.h"},                             // relative
      {"newfolder/x.cpp", 7, "dos/ascii_case.h"},                             // no layer
      {"platform/listing/dir_listing.cpp", 8, "platform/host/host_drive.h"},  // sideways
      {"dos/dos_name.cpp", 9, "platform/posix/status.h"},                     // upwards
  };
  EXPECT_EQ(Violations(broken).size(), broken.size()) << Joined(Violations(broken));
}

}  // namespace
}  // namespace nv::test
