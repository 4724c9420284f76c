// DOS names of host entries: kept forms, hashed aliases, stability, order.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "support/host_drive_rig.h"
#include "support/loop_mount.h"
#include "platform/host/host_names.h"

namespace nv::test {
namespace {

bool LooksLikeAlias(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  return base.size() == 8 && base.find('~') != std::string::npos && IsValidDosName(name);
}

TEST(HostDriveNames, ValidUniqueNamesKeepTheirUpperCaseForm) {
  HostDriveRig rig;
  for (const char* f : {"report.txt", "A", "MiXeD.Md", "x-1_~.c"}) rig.dir.WriteFile(f, "");
  rig.dir.MakeDir("sub");
  EXPECT_EQ(rig.Names("*.*"),
            (std::vector<std::string>{"A", "MIXED.MD", "REPORT.TXT", "SUB", "X-1_~.C"}));
}

// The drive's root is held from the mount on; a file made after that is
// found by the first search. btrfs lists through a descriptor only what was
// there when it was opened, until the descriptor is rewound: there the
// first search of the root must rewind it.
TEST(HostDriveNames, AFileMadeAfterTheDriveWasMountedIsFound) {
  TempDir dir;
  LoopMount disk(dir, "mkfs.btrfs -q -f", 128);
  if (!disk.why().empty()) GTEST_SKIP() << "skipped: " << disk.why();
  HostDriveRig rig;
  rig.Mount(2, disk.mountPoint());
  ASSERT_EQ(close(open((disk / "LATE.TXT").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
  EXPECT_EQ(rig.Names("C:\\*.*"), (std::vector<std::string>{"LATE.TXT"}));
}

TEST(HostDriveNames, OtherNamesGetStableAliases) {
  HostDriveRig rig;
  const std::vector<std::string> odd = {"Readme.md",
                                        "README.MD",
                                        "readme.md",
                                        "a long name.text",
                                        ".hidden",
                                        "two.dots.tar.gz",
                                        "\xc3\xa9t\xc3\xa9.txt",
                                        "verylongname"};
  for (const std::string& f : odd) rig.dir.WriteFile(f, f);
  std::vector<std::string> names = rig.Names("*.*");
  ASSERT_EQ(names.size(), odd.size());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const std::string& n : names) EXPECT_TRUE(LooksLikeAlias(n)) << n;
  // The case-only collisions all get aliases built from their own bytes.
  EXPECT_EQ(HashedAlias("Readme.md", 0).substr(0, 5), "READ~");
  EXPECT_EQ(HashedAlias("Readme.md", 0).substr(8), ".MD");
  EXPECT_EQ(HashedAlias("two.dots.tar.gz", 0).substr(8), ".GZ");

  // Each alias leads to the entry whose bytes it holds.
  for (const std::string& n : names) {
    TextFile f;
    rig.disk.BindTextFile(f, "C:\\" + n);
    rig.disk.OpenTextForReading(f);
    std::string text;
    while (!rig.disk.TextAtEnd(f)) text += rig.disk.ReadTextChar(f);
    rig.disk.CloseTextFile(f);
    EXPECT_EQ(HashedAlias(text, 0).substr(0, 4), n.substr(0, 4)) << n;
    EXPECT_NE(std::find(odd.begin(), odd.end(), text), odd.end());
  }

  // Another drive object on the same directory gives the same names.
  HostDriveRig again;
  again.Mount(3, rig.dir.path());
  EXPECT_EQ(again.Names("D:*.*"), names);
}

TEST(HostDriveNames, NamesSurviveSiblingsComingAndGoing) {
  HostDriveRig rig;
  rig.dir.WriteFile("Readme.md", "1");
  rig.dir.WriteFile("README.MD", "2");
  rig.dir.WriteFile("notes.txt", "3");
  std::vector<std::string> before = rig.Names("*.*");
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(std::count(before.begin(), before.end(), "NOTES.TXT"), 1);

  // Deleting one of the colliding pair does not hand its plain form to the
  // other, and a new case twin of NOTES.TXT does not rename it.
  ASSERT_EQ(unlink((rig.dir / "Readme.md").c_str()), 0);
  rig.dir.WriteFile("Notes.TXT", "4");
  rig.dir.WriteFile("new.txt", "5");
  std::vector<std::string> after = rig.Names("*.*");
  EXPECT_EQ(after.size(), 4u);
  EXPECT_EQ(std::count(after.begin(), after.end(), "NEW.TXT"), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), "README.MD"), 0);
  // The two entries that stayed kept their names.
  size_t kept = 0;
  for (const std::string& n : before) kept += std::count(after.begin(), after.end(), n);
  EXPECT_EQ(kept, 2u);
  // NOTES.TXT still leads to the old file, not to its new twin.
  TextFile f;
  rig.disk.BindTextFile(f, "C:\\NOTES.TXT");
  rig.disk.OpenTextForReading(f);
  EXPECT_EQ(rig.disk.ReadTextChar(f), '3');
  rig.disk.CloseTextFile(f);
}

TEST(HostDriveNames, DotEntriesOnlyBelowTheRootAndFirst) {
  HostDriveRig rig;
  rig.dir.WriteFile("B.TXT", "");
  rig.dir.WriteFile("SUB/Z", "");
  rig.dir.WriteFile("SUB/A", "");
  rig.dir.MakeDir("SUB/M");
  EXPECT_EQ(rig.Names("C:\\*.*"), (std::vector<std::string>{"B.TXT", "SUB"}));
  EXPECT_EQ(rig.Names("C:\\SUB\\*.*"), (std::vector<std::string>{".", "..", "A", "M", "Z"}));
  EXPECT_EQ(rig.Names("C:\\SUB\\*"), (std::vector<std::string>{".", "..", "A", "M", "Z"}));
  EXPECT_EQ(rig.Names("C:\\SUB\\.."), (std::vector<std::string>{".."}));
  EXPECT_EQ(rig.SearchCode("C:\\.."), dos_error::kPathNotFound);
  EXPECT_EQ(rig.SearchCode("C:\\."), dos_error::kPathNotFound);
}

// Entries come in the order of their DOS names as texts: a name before the
// longer names it begins, "!" before "." before "0", and names that differ
// only in their last character, in full 8.3 names (12 characters) too,
// whatever order the host directory lists them in.
TEST(HostDriveNames, EntriesComeInTheOrderOfTheirNames) {
  HostDriveRig rig;
  std::vector<std::string> sorted = {"A",  "A!", "A.B",      "A.BC",
                                     "A0", "AB", "ABCDEFGH", "ABCDEFGH.T"};
  for (char c = '0'; c <= '9'; ++c) sorted.push_back(std::string("ABCDEFGH.T") + c + "X");
  sorted.push_back("ABCDEFGH.TXT");
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) rig.dir.WriteFile(*it, "");
  EXPECT_EQ(rig.Names("*.*"), sorted);
}

TEST(HostDriveNames, ASearchSkipsEntriesGoneSinceItStarted) {
  HostDriveRig rig;
  for (const char* f : {"A", "B", "C"}) rig.dir.WriteFile(f, "");
  FindRecord r;
  ASSERT_EQ(rig.disk.SearchFirst("*.*", dos_attr::kAll, r), 0);
  EXPECT_EQ(r.name, "A");
  ASSERT_EQ(unlink((rig.dir / "B").c_str()), 0);
  ASSERT_EQ(rig.disk.SearchNext(r), 0);
  EXPECT_EQ(r.name, "C");
  EXPECT_EQ(rig.disk.SearchNext(r), dos_error::kNoMoreFiles);
}

// A camera folder: more names of one prefix and extension than the narrow
// alias form holds. Every name gets its own alias, wider forms take the
// overflow, and names already given stay when more come.
TEST(HostNameTable, MoreNamesThanOneFormHoldsAllGetAliases) {
  std::vector<std::string> names;
  for (int i = 0; i < 47000; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "IMG_20231223_%06d.jpg", i);
    names.push_back(buf);
  }
  // Plain names that look like aliases of the narrow form take their slots.
  for (const char* plain : {"IMG_~000.JPG", "IMG_~ZZZ.JPG", "IMG~0000.JPG"}) names.push_back(plain);
  auto views = [](const std::vector<std::string>& v) {
    return std::vector<std::string_view>(v.begin(), v.end());
  };
  // The DOS name of a host name, and the host name behind a DOS name.
  auto dosOf = [](const HostNameTable& t, const std::string& host) {
    uint32_t slot = t.SlotOfHost(host);
    return slot == HostNameTable::kNone ? std::string() : std::string(t.DosAt(slot));
  };
  auto hostOf = [](const HostNameTable& t, const std::string& dos) {
    uint32_t slot = t.SlotOfDos(dos);
    return slot == HostNameTable::kNone ? std::string() : std::string(t.HostAt(slot));
  };
  HostNameTable table;
  table.Assign(views(names));

  std::set<std::string> given;
  size_t narrow = 0;
  for (const std::string& host : names) {
    const std::string dos = dosOf(table, host);
    ASSERT_FALSE(dos.empty()) << host;
    ASSERT_TRUE(IsValidDosName(dos)) << dos;
    ASSERT_EQ(hostOf(table, dos), host);
    given.insert(dos);
    if (dos.starts_with("IMG_~")) ++narrow;
  }
  EXPECT_EQ(given.size(), names.size());
  EXPECT_EQ(dosOf(table, "IMG_~000.JPG"), "IMG_~000.JPG");
  EXPECT_LE(narrow, 46656u);
  EXPECT_GT(narrow, 10000u);  // the narrow form is used while it has room
  EXPECT_EQ(HashedAlias(names[0], 0, 1).substr(0, 4), "IMG~");
  EXPECT_EQ(HashedAlias(names[0], 0, 4).substr(0, 1), "~");
  EXPECT_EQ(HashedAlias(names[0], 0, 4).substr(8), ".JPG");
  EXPECT_EQ(HashedAlias(names[0], 0, 5).size(), 12u);

  // More names later: the ones given keep their aliases.
  std::vector<std::string> more = names;
  for (int i = 0; i < 500; ++i) more.push_back("IMG_20231224_" + std::to_string(i) + ".jpg");
  std::vector<std::string> before;
  for (const std::string& host : names) before.push_back(dosOf(table, host));
  table.Assign(views(more));
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(dosOf(table, names[i]), before[i]);
  for (const std::string& host : more) given.insert(dosOf(table, host));
  EXPECT_EQ(given.size(), more.size());

  // The same names in another table come out the same.
  HostNameTable again;
  again.Assign(views(names));
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(dosOf(again, names[i]), before[i]);
}

// The names of a directory read, given as its bytes: each offset comes back
// as the slot of its name, in a table that had no names and in one that did.
// A known entry whose alias came from a twin that is gone since still holds
// its plain form, which holds a "~": no alias given later takes it.
TEST(HostNameTable, ReadNamesBecomeSlotsAndAKnownPlainFormStaysFree) {
  auto read = [](const std::vector<std::string>& names, std::string& bytes) {
    std::vector<uint32_t> at;
    bytes.clear();
    for (const std::string& n : names) {
      at.push_back(static_cast<uint32_t>(bytes.size()));
      bytes += n;
      bytes.push_back('\0');
    }
    return at;
  };
  const std::string later = "longer name.txt";
  const std::string firstAlias = HashedAlias(later, 0);
  ASSERT_EQ(firstAlias.substr(0, 5), "LONG~");
  std::string lower = firstAlias;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Case twins: both get aliases.
  const std::vector<std::string> first = {lower, firstAlias, "plain.txt"};
  HostNameTable table;
  std::string bytes;
  std::vector<uint32_t> at = read(first, bytes);
  table.Assign(std::move(bytes), at);
  ASSERT_EQ(at.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    ASSERT_NE(at[i], HostNameTable::kNone) << first[i];
    EXPECT_EQ(at[i], table.SlotOfHost(first[i])) << first[i];
    EXPECT_EQ(std::string(table.HostAt(at[i])), first[i]);
  }
  EXPECT_EQ(table.DosAt(at[2]), "PLAIN.TXT");
  const uint32_t kept = at[0];
  ASSERT_NE(table.DosAt(kept), firstAlias);
  table.Forget(at[1]);

  const std::vector<std::string> second = {"plain.txt", later, lower};
  at = read(second, bytes);
  table.Assign(std::move(bytes), at);
  for (size_t i = 0; i < second.size(); ++i) {
    ASSERT_NE(at[i], HostNameTable::kNone) << second[i];
    EXPECT_EQ(at[i], table.SlotOfHost(second[i])) << second[i];
    EXPECT_EQ(std::string(table.HostAt(at[i])), second[i]);
  }
  EXPECT_EQ(at[2], kept);
  EXPECT_TRUE(LooksLikeAlias(std::string(table.DosAt(at[1])))) << table.DosAt(at[1]);
  EXPECT_NE(table.DosAt(at[1]), firstAlias);
}

}  // namespace
}  // namespace nv::test
