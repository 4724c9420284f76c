// What a host search found of an entry, as the disk services keep it for
// the calls that follow: which file it is holds until the entry goes; what
// its status call read holds only until the next directory search.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/host_drive_rig.h"

namespace nv::test {
namespace {

// Hands out F.TXT with a search of the root, then searches SUB.
void SearchRootThenSub(HostDriveRig& rig) {
  FindRecord r;
  ASSERT_EQ(rig.disk.SearchFirst("C:\\F.TX?", dos_attr::kAll, r), 0);
  ASSERT_EQ(r.name, "F.TXT");
  EXPECT_EQ(rig.Names("C:\\SUB\\*.*"), (std::vector<std::string>{".", ".."}));
}

// Another file takes F.TXT's name after a later search began: the erase
// still knows the file the search found and leaves the newcomer alone.
TEST(HostEntryPlace, ALaterSearchLeavesTheEntryTheSearchFound) {
  HostDriveRig rig;
  rig.dir.WriteFile("F.TXT", "found");
  ASSERT_EQ(mkdir((rig.dir / "SUB").c_str(), 0755), 0);
  SearchRootThenSub(rig);
  rig.dir.WriteFile("NEW", "newcomer");
  ASSERT_EQ(rename((rig.dir / "NEW").c_str(), (rig.dir / "F.TXT").c_str()), 0);
  EXPECT_FALSE(rig.disk.EraseFile("C:\\F.TXT"));
  EXPECT_EQ(rig.dir.ReadFile("F.TXT"), "newcomer");
}

// The same file made read-only after a later search began: its mode is
// read again, and the erase refuses it as DOS refuses a read-only file.
TEST(HostEntryPlace, ALaterSearchMakesTheEntrysStatusBeReadAgain) {
  HostDriveRig rig;
  rig.dir.WriteFile("F.TXT", "found");
  ASSERT_EQ(mkdir((rig.dir / "SUB").c_str(), 0755), 0);
  SearchRootThenSub(rig);
  ASSERT_EQ(chmod((rig.dir / "F.TXT").c_str(), 0444), 0);
  EXPECT_EQ(rig.disk.GetAttributes("C:\\F.TXT") & dos_attr::kReadOnly, dos_attr::kReadOnly);
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.EraseFile("C:\\F.TXT"); }), dos_error::kAccessDenied);
  EXPECT_EQ(rig.dir.ReadFile("F.TXT"), "found");
}

}  // namespace
}  // namespace nv::test
