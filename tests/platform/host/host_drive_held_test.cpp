// The directories and names a host drive holds between calls: held
// directories never lead through a link swapped in for them, and the
// compact name table keeps every name it gave while entries go.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_drive_rig.h"
#include "platform/host/host_names.h"

namespace nv::test {
namespace {

// Between two searches of C:\A, A is moved away and a link to a directory
// outside the drive takes its name: the second search finds no such path,
// and an erase by the old name reaches the held directory's own file, never
// the one behind the link.
TEST(HostDriveHeld, ADirectorySwappedForALinkIsNeverEntered) {
  HostDriveRig rig;
  TempDir outside;
  outside.WriteFile("F.TXT", "outside");
  rig.dir.WriteFile("A/F.TXT", "inside");
  EXPECT_EQ(rig.Names("C:\\A\\*.*"), (std::vector<std::string>{".", "..", "F.TXT"}));

  ASSERT_EQ(rename((rig.dir / "A").c_str(), (rig.dir / "MOVED").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), (rig.dir / "A").c_str()), 0);
  EXPECT_EQ(rig.SearchCode("C:\\A\\*.*"), dos_error::kPathNotFound);
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.EraseFile("C:\\A\\F.TXT"); }), dos_error::kPathNotFound);
  EXPECT_EQ(outside.ReadFile("F.TXT"), "outside");
  EXPECT_EQ(rig.dir.ReadFile("MOVED/F.TXT"), "inside");
}

// The same swap while the calls on one entry of a search are under way.
// Every change goes by the entry's name in the directory the search held,
// which the swap moved within the drive: nothing behind the link is ever
// reached. A plain delete or removal takes the entry the search found in
// the moved directory; a change that is proven first (the read-only bit
// after its question, an open for cleaning) finds the directory no longer
// reached by its names and leaves it.
TEST(HostDriveHeld, AnEntryWhoseDirectoryWasSwappedForALinkIsReachedOnlyInItsDirectory) {
  struct Case {
    const char* what;
    const char* dosPath;
    std::function<bool(HostDriveRig&, const std::string&)> change;
    bool done;  // the change went through, in the moved directory
  };
  const std::vector<Case> cases = {
      {"delete", "C:\\A\\F.TXT",
       [](HostDriveRig& rig, const std::string& p) { return rig.disk.EraseFile(p); }, true},
      {"directory removal", "C:\\A\\SUB",
       [](HostDriveRig& rig, const std::string& p) { return rig.disk.RemoveDirectory(p); }, true},
      {"read-only bit", "C:\\A\\F.TXT",
       [](HostDriveRig& rig, const std::string& p) {
         return rig.disk.SetAttributes(p, dos_attr::kArchive) == 0;
       },
       false},
      {"open for cleaning", "C:\\A\\F.TXT",
       [](HostDriveRig& rig, const std::string& p) {
         BlockFile file;
         const bool opened = rig.disk.OpenBlockFile(file, p);
         if (opened) rig.disk.CloseBlockFile(file);
         return opened;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDriveRig rig;
    TempDir outside;
    outside.WriteFile("F.TXT", "outside");
    outside.MakeDir("SUB");
    rig.dir.WriteFile("A/F.TXT", "inside");
    rig.dir.MakeDir("A/SUB");
    ASSERT_EQ(chmod((outside / "F.TXT").c_str(), 0400), 0);
    const mode_t insideMode = std::string_view(c.what) == "read-only bit" ? 0400 : 0600;
    ASSERT_EQ(chmod((rig.dir / "A/F.TXT").c_str(), insideMode), 0);
    FindRecord r;
    ASSERT_EQ(rig.disk.SearchFirst(c.dosPath, dos_attr::kAll, r), 0);
    ASSERT_EQ(rename((rig.dir / "A").c_str(), (rig.dir / "MOVED").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (rig.dir / "A").c_str()), 0);
    const bool done = c.change(rig, c.dosPath);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(rig.disk.DirectoryLeft(c.dosPath), !c.done);
    EXPECT_EQ(outside.ReadFile("F.TXT"), "outside");
    EXPECT_TRUE(outside.Exists("SUB"));
    struct stat st {};
    ASSERT_EQ(stat((outside / "F.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    const bool fileStays = std::string_view(c.what) != "delete";
    EXPECT_EQ(rig.dir.Exists("MOVED/F.TXT"), fileStays);
    EXPECT_EQ(rig.dir.Exists("MOVED/SUB"), std::string_view(c.what) != "directory removal");
    if (fileStays) {
      ASSERT_EQ(stat((rig.dir / "MOVED/F.TXT").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, insideMode);
    }
  }
}

// A directory moved out of the drive while its files are deleted: the
// deletes through the directory the search held prove it still reached
// from the root at least every 64, so at most 63 go after the move; the
// first proof after it leaves the directory and every entry still in it.
TEST(HostDriveHeld, PlainDeletesProveTheirDirectoryEverySixtyFour) {
  HostDriveRig rig;
  TempDir outside;
  constexpr int kFiles = 70;
  for (int i = 0; i < kFiles; ++i) rig.dir.WriteFile("A/F" + std::to_string(i) + ".TXT", "x");
  std::vector<std::string> names = rig.Names("C:\\A\\*.TXT");
  ASSERT_EQ(names.size(), static_cast<size_t>(kFiles));
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back("C:\\A\\" + n);
  ASSERT_TRUE(rig.disk.EraseFile(paths[0]));
  ASSERT_EQ(rename((rig.dir / "A").c_str(), (outside / "A").c_str()), 0);
  int deleted = 0;
  for (size_t i = 1; i < paths.size(); ++i) {
    if (rig.disk.EraseFile(paths[i])) {
      ++deleted;
      EXPECT_FALSE(rig.disk.DirectoryLeft(paths[i]));
    } else {
      EXPECT_TRUE(rig.disk.DirectoryLeft(paths[i])) << paths[i];
    }
  }
  EXPECT_EQ(deleted, 63);
  int left = 0;
  for (int i = 0; i < kFiles; ++i) left += outside.Exists("A/F" + std::to_string(i) + ".TXT");
  EXPECT_EQ(left, kFiles - 64);
}

// Between two searches of C:\A\B\C, the ancestor A is exchanged with
// another directory of the same shape: the second search reads the
// directory the names lead to now, not the one held from the first, and a
// file the first search found, now under the other name, is not erased.
TEST(HostDriveHeld, AnAncestorExchangedBetweenSearchesIsNotReusedByName) {
  HostDriveRig rig;
  rig.dir.WriteFile("A/B/C/FROM_A.TXT", "a");
  rig.dir.WriteFile("KEEP/B/C/FROM_K.TXT", "k");
  EXPECT_EQ(rig.Names("C:\\A\\B\\C\\*.TXT"), (std::vector<std::string>{"FROM_A.TXT"}));
  ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, (rig.dir / "A").c_str(), AT_FDCWD,
                    (rig.dir / "KEEP").c_str(), RENAME_EXCHANGE),
            0);
  EXPECT_FALSE(rig.disk.EraseFile("C:\\A\\B\\C\\FROM_A.TXT"));
  EXPECT_EQ(rig.dir.ReadFile("KEEP/B/C/FROM_A.TXT"), "a");
  EXPECT_EQ(rig.Names("C:\\A\\B\\C\\*.TXT"), (std::vector<std::string>{"FROM_K.TXT"}));
}

// Held directories five levels deep are checked from the root rather than
// level by level: every change on the way that the check against each
// parent catches is caught too, links included, whether the next search
// reads a held directory again or descends into a new one below it.
TEST(HostDriveHeld, DeepHeldDirectoriesAreNotReusedOnceTheWayChanged) {
  struct Change {
    const char* what;
    void (*make)(const std::string& drive, const std::string& outside);
    int code;                        // of the second search
    std::vector<std::string> names;  // it finds, when it finds any
  };
  const Change changes[] = {
      {"an ancestor exchanged with a directory of the same shape",
       [](const std::string& d, const std::string&) {
         ASSERT_EQ(syscall(SYS_renameat2, AT_FDCWD, (d + "/A").c_str(), AT_FDCWD,
                           (d + "/KEEP").c_str(), RENAME_EXCHANGE),
                   0);
       },
       0,
       {"FROM_K.TXT"}},
      {"a directory on the way moved aside and a link to it put in its place",
       [](const std::string& d, const std::string&) {
         ASSERT_EQ(rename((d + "/A/B").c_str(), (d + "/A/MOVED").c_str()), 0);
         ASSERT_EQ(symlink("MOVED", (d + "/A/B").c_str()), 0);
       },
       dos_error::kPathNotFound,
       {}},
      {"a directory on the way moved out of the drive and a link to it put in its place",
       [](const std::string& d, const std::string& out) {
         ASSERT_EQ(rename((d + "/A/B").c_str(), (out + "/B").c_str()), 0);
         ASSERT_EQ(symlink((out + "/B").c_str(), (d + "/A/B").c_str()), 0);
       },
       dos_error::kPathNotFound,
       {}},
      {"the directory searched replaced by a new one",
       [](const std::string& d, const std::string&) {
         ASSERT_EQ(rename((d + "/A/B/C/D/E").c_str(), (d + "/A/B/C/D/OLD").c_str()), 0);
         ASSERT_EQ(mkdir((d + "/A/B/C/D/E").c_str(), 0755), 0);
         ASSERT_EQ(close(creat((d + "/A/B/C/D/E/NEW.TXT").c_str(), 0644)), 0);
       },
       0,
       {"NEW.TXT"}},
  };
  // The second search reads E again, or enters it below a held D.
  for (const char* first : {"C:\\A\\B\\C\\D\\E\\*.TXT", "C:\\A\\B\\C\\D\\*.*"}) {
    for (const Change& c : changes) {
      HostDriveRig rig;
      TempDir outside;
      rig.dir.WriteFile("A/B/C/D/E/FROM_A.TXT", "a");
      rig.dir.WriteFile("KEEP/B/C/D/E/FROM_K.TXT", "k");
      ASSERT_FALSE(rig.Names(first).empty()) << first;
      c.make(rig.dir.path(), outside.path());
      EXPECT_EQ(rig.SearchCode("C:\\A\\B\\C\\D\\E\\*.TXT"), c.code)
          << c.what << ", after " << first;
      if (c.code == 0) {
        EXPECT_EQ(rig.Names("C:\\A\\B\\C\\D\\E\\*.TXT"), c.names) << c.what << ", after " << first;
      }
    }
  }
}

// After a search found F.TXT, another program saves a new file over its
// name (write and rename, as editors do): the erase of the entry found does
// not take the new file.
TEST(HostDriveHeld, AFileSavedOverTheNameFoundIsNotErased) {
  HostDriveRig rig;
  rig.dir.WriteFile("F.TXT", "old");
  EXPECT_EQ(rig.Names("C:\\*.TXT"), (std::vector<std::string>{"F.TXT"}));
  rig.dir.WriteFile("F.NEW", "new");
  ASSERT_EQ(rename((rig.dir / "F.NEW").c_str(), (rig.dir / "F.TXT").c_str()), 0);
  // A later search: the erase no longer takes the first search's status
  // call as its check (it does right after it), and reads the name again.
  rig.Names("C:\\*.NEW");
  EXPECT_FALSE(rig.disk.EraseFile("C:\\F.TXT"));
  EXPECT_EQ(rig.dir.ReadFile("F.TXT"), "new");
}

// Many names, half of them forgotten in an order that leaves holes all over
// the hash indexes: every name left still leads both ways, the forgotten
// ones lead nowhere, and reading the directory again renames nothing.
TEST(HostNameTable, ForgettingEntriesKeepsEveryOtherName) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 20000; ++i) {
    hosts.push_back(i % 3 == 0 ? "long name number " + std::to_string(i) + ".text"
                               : "f" + std::to_string(i) + ".txt");
  }
  std::vector<std::string_view> views(hosts.begin(), hosts.end());
  HostNameTable table;
  table.Assign(views);
  std::vector<std::string> dos;
  for (const std::string& h : hosts) {
    uint32_t slot = table.SlotOfHost(h);
    ASSERT_NE(slot, HostNameTable::kNone) << h;
    dos.emplace_back(table.DosAt(slot));
  }
  std::vector<std::string_view> left;
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (i % 2 == 1) {
      table.Forget(table.SlotOfHost(hosts[i]));
    } else {
      left.push_back(hosts[i]);
    }
  }
  EXPECT_EQ(table.Live(), left.size());
  table.Assign(left);
  EXPECT_EQ(table.Live(), left.size());
  for (size_t i = 0; i < hosts.size(); ++i) {
    uint32_t byHost = table.SlotOfHost(hosts[i]);
    uint32_t byDos = table.SlotOfDos(dos[i]);
    if (i % 2 == 1) {
      EXPECT_EQ(byHost, HostNameTable::kNone) << hosts[i];
      EXPECT_EQ(byDos, HostNameTable::kNone) << dos[i];
    } else {
      ASSERT_NE(byHost, HostNameTable::kNone) << hosts[i];
      EXPECT_EQ(byHost, byDos) << hosts[i];
      EXPECT_EQ(table.DosAt(byHost), dos[i]);
      EXPECT_EQ(std::string(table.HostAt(byHost)), hosts[i]);
    }
  }
}

// Names given and forgotten round after round, as a directory whose files
// are deleted and made again: the cells of forgotten names are reused, every
// name given leads both ways, and a name never given is not found.
TEST(HostNameTable, NamesForgottenRoundAfterRoundLeaveRoomForNewOnes) {
  HostNameTable table;
  for (int round = 0; round < 6; ++round) {
    std::vector<std::string> hosts;
    for (int i = 0; i < 12 + round * 5; ++i) {
      hosts.push_back(i % 2 ? "r" + std::to_string(round) + "f" + std::to_string(i) + ".txt"
                            : "round " + std::to_string(round) + " file " + std::to_string(i));
    }
    table.Assign(std::vector<std::string_view>(hosts.begin(), hosts.end()));
    ASSERT_EQ(table.Live(), hosts.size());
    for (const std::string& h : hosts) {
      const uint32_t slot = table.SlotOfHost(h);
      ASSERT_NE(slot, HostNameTable::kNone) << h;
      EXPECT_EQ(table.SlotOfDos(table.DosAt(slot)), slot) << h;
    }
    EXPECT_EQ(table.SlotOfHost("never given"), HostNameTable::kNone);
    EXPECT_EQ(table.SlotOfDos("NEVER.GIV"), HostNameTable::kNone);
    for (const std::string& h : hosts) table.Forget(table.SlotOfHost(h));
    ASSERT_EQ(table.Live(), 0u);
    EXPECT_EQ(table.SlotOfHost(hosts[0]), HostNameTable::kNone);
  }
}

// A table may be let go and made again from its directory only when that
// gives every entry left its name: not after an erasure took the twin that
// made an entry's name an alias.
TEST(HostNameTable, ReproducibleOnlyWhenAFreshTableGivesTheSameNames) {
  const std::vector<std::string> hosts = {"Readme.md", "README.MD", "notes.txt", "a long name.txt"};
  std::vector<std::string_view> views(hosts.begin(), hosts.end());
  HostNameTable table;
  table.Assign(views);
  EXPECT_TRUE(table.Reproducible());
  table.Forget(table.SlotOfHost("notes.txt"));
  EXPECT_TRUE(table.Reproducible());
  // README.MD keeps its alias; a fresh table would give it the plain form.
  table.Forget(table.SlotOfHost("Readme.md"));
  EXPECT_NE(table.DosAt(table.SlotOfHost("README.MD")), "README.MD");
  EXPECT_FALSE(table.Reproducible());
}

}  // namespace
}  // namespace nv::test
