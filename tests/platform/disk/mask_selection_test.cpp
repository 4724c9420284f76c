// Which entries a mask selects, through the disk services on real drives:
// a host directory and a FAT image with long names. Checking the name on the
// medium only ever takes entries away from what the DOS names select, and
// only entries shown under an alias.

#include "platform/disk/mask_selection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dos/ascii_case.h"
#include "dos/long_name_match.h"
#include "support/host_drive_rig.h"
#include "platform/disk/dos_path.h"
#include "support/fat_image_tools.h"

namespace nv::test {
namespace {

// Names a project tree holds: 8.3 names, case collisions, long fields, many
// dots, a leading dot, no extension, non-ASCII bytes.
const std::vector<std::string> kNames = {
    "x.tmp",          "NOTE.TMP",        "x.tmpl",
    "page.tmpl",      "a.html",          "b.htm",
    "c.jpeg",         "README.md",       "readme.md",
    "Old Notes.BAK",  "new.bak",         "x.bakup",
    "Makefile",       "file.",           ".bashrc",
    "archive.tar.gz", "FILE1.TXT",       "file12.txt",
    "12345678.x",     "123456789.x",     "\xc3\xa9t\xc3\xa9.txt",
    "\xe9.txt",       "a.b.c.d",         "T",
    "TM.P",           "verylongname.txt"};

const std::vector<std::string> kMasks = {
    "*.TMP", "*.HTM", "*.JPE", "*.MD",      "*.BAK",      "*OLD.BAK",   "*.T*",     "*.*",
    "*",     "*.",    "?.TXT", "FILE?.TXT", "????????.*", "*.?",        "*.??",     "R*.*",
    "X*.*",  "*.GZ",  "A*",    "T*.*",      "?*.?M*",     "VERYLONG.*", "VERY*.TXT"};

// Every mask: what a search selects is what the DOS names select less the
// entries under an alias whose name on the medium does not match; an entry
// under its own name is never dropped. `dosOf` maps each name on the medium
// to the DOS name the drive shows for it.
void ExpectNeverWider(HostDriveRig& rig, const std::string& dir,
                      const std::vector<std::pair<std::string, std::string>>& dosOf) {
  for (const std::string& mask : kMasks) {
    SCOPED_TRACE(mask);
    std::vector<std::string> found = rig.Names(dir + mask, dos_attr::kAll & ~dos_attr::kDirectory);
    std::set<std::string> selected(found.begin(), found.end());
    EXPECT_EQ(selected.size(), found.size());
    for (const auto& [medium, dos] : dosOf) {
      const bool byDosName = MatchDosPattern(mask, dos);
      const bool own = UpperAsciiCopy(medium) == dos;
      if (!byDosName) {
        EXPECT_FALSE(selected.count(dos)) << medium << " as " << dos << ": wider than its DOS name";
      } else if (own) {
        EXPECT_TRUE(selected.count(dos)) << medium << ": its own name dropped";
      } else {
        EXPECT_EQ(selected.count(dos) == 1, MatchLongName(mask, medium)) << medium << " as " << dos;
      }
    }
  }
}

TEST(MaskSelection, OnAHostDriveTheHostNameOnlyNarrowsWhatTheAliasesSelect) {
  HostDriveRig rig;
  for (const std::string& name : kNames) rig.dir.WriteFile("D/" + name, name);
  // The DOS name of each host name, by reading back each entry found.
  std::vector<std::pair<std::string, std::string>> dosOf;
  for (const std::string& dos : rig.Names("C:\\D\\*.*", dos_attr::kAll & ~dos_attr::kDirectory)) {
    TextFile f;
    rig.disk.BindTextFile(f, "C:\\D\\" + dos);
    rig.disk.OpenTextForReading(f);
    std::string text;
    while (!rig.disk.TextAtEnd(f)) text += rig.disk.ReadTextChar(f);
    rig.disk.CloseTextFile(f);
    dosOf.emplace_back(text, dos);
  }
  ASSERT_EQ(dosOf.size(), kNames.size());
  ExpectNeverWider(rig, "C:\\D\\", dosOf);
}

TEST(MaskSelection, OnAFatImageTheLongNameOnlyNarrowsWhatTheShortNamesSelect) {
  if (std::string tool = MissingTool({"mkfs.fat", "mcopy", "mdir"}); !tool.empty())
    GTEST_SKIP() << tool << " is not installed";
  HostDriveRig rig;
  const std::string image = rig.dir / "disk.img";
  MakeImage(image, 12);
  std::vector<std::string> onImage;
  for (const std::string& name : kNames) {
    // mtools refuses a name that differs from another only in case, and a
    // name that ends with a dot or is not UTF-8.
    if (name == "readme.md" || name == "file." || name == "\xe9.txt") continue;
    rig.dir.WriteFile("f", name);
    ASSERT_EQ(Mtools("mcopy", image, Quote(rig.dir / "f") + " " + Quote("::" + name)).status, 0)
        << name;
    onImage.push_back(name);
  }
  rig.drives.Mount(0, MountImage(image));
  std::vector<std::pair<std::string, std::string>> dosOf;
  for (const std::string& dos : rig.Names("A:\\*.*", dos_attr::kAll & ~dos_attr::kDirectory)) {
    TextFile f;
    rig.disk.BindTextFile(f, "A:\\" + dos);
    rig.disk.OpenTextForReading(f);
    std::string text;
    while (!rig.disk.TextAtEnd(f)) text += rig.disk.ReadTextChar(f);
    rig.disk.CloseTextFile(f);
    dosOf.emplace_back(text, dos);
  }
  ASSERT_EQ(dosOf.size(), onImage.size());
  ExpectNeverWider(rig, "A:\\", dosOf);
}

// For names that fit 8.3 the long-name rule is the 8.3 match itself, so an
// entry under its own name is selected exactly as before.
TEST(MaskSelection, OnEightThreeNamesTheLongNameRuleIsTheDosMatch) {
  const std::string chars = "AB1~";
  std::vector<std::string> fields = {""};
  for (size_t len = 1; len <= 3; ++len) {
    std::vector<std::string> longer;
    for (const std::string& f : fields)
      if (f.size() == len - 1)
        for (char c : chars) longer.push_back(f + c);
    fields.insert(fields.end(), longer.begin(), longer.end());
  }
  std::vector<std::string> bases = fields;
  for (const char* b : {"ABABABAB", "ABABABA", "1~BA1~BA"}) bases.push_back(b);
  std::vector<std::string> masks = kMasks;
  for (const char* m : {"A*.B", "A?.?", "?A*.*B", "AB1.~", "??.", "A", "*.A?", "?"})
    masks.push_back(m);
  int compared = 0;
  for (const std::string& base : bases) {
    if (base.empty()) continue;
    for (const std::string& ext : fields) {
      const std::string name = ext.empty() ? base : base + "." + ext;
      for (const std::string& mask : masks) {
        ASSERT_EQ(MatchLongName(mask, name), MatchDosPattern(mask, name)) << mask << " " << name;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace nv::test
