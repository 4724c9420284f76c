// Where a DOS path leads on the host, as the end-of-run lines name it.

#include <gtest/gtest.h>

#include <string>

#include "support/host_drive_rig.h"

namespace nv::test {
namespace {

// The DOS name a search of `pattern` gives first, "." and ".." left out.
std::string FirstName(HostDriveRig& rig, const std::string& pattern) {
  for (const std::string& name : rig.Names(pattern))
    if (name != "." && name != "..") return name;
  return {};
}

// Every component by its host name, through aliases, whether or not the
// walk holds the directories on the way; what leads nowhere stays as typed,
// and so does everything after it.
TEST(HostPath, AliasesLeadToTheirHostNamesAndTheRestStaysAsTyped) {
  HostDriveRig rig;
  rig.dir.WriteFile("My Docs/Old notes/a long name.txt", "x");
  const std::string docs = FirstName(rig, "C:\\*.*");
  ASSERT_FALSE(docs.empty());
  const std::string notes = FirstName(rig, "C:\\" + docs + "\\*.*");
  ASSERT_FALSE(notes.empty());
  const std::string file = FirstName(rig, "C:\\" + docs + "\\" + notes + "\\*.*");
  ASSERT_FALSE(file.empty());
  const std::string path = "C:\\" + docs + "\\" + notes + "\\" + file;
  const std::string root = rig.dir.path();

  EXPECT_EQ(rig.disk.HostPath(path), root + "/My Docs/Old notes/a long name.txt");
  // The walk now holds another directory: the path is reached afresh.
  rig.Names("C:\\*.*");
  EXPECT_EQ(rig.disk.HostPath(path), root + "/My Docs/Old notes/a long name.txt");
  EXPECT_EQ(rig.disk.HostPath("C:\\" + docs + "\\NOPE\\" + notes + "\\*.BAK"),
            root + "/My Docs/NOPE/" + notes + "/*.BAK");
  EXPECT_EQ(rig.disk.HostPath("C:\\"), root + "/");
  EXPECT_EQ(rig.disk.HostPath("D:\\X.BAK"), "");  // no drive D:
}

// A host name that would move the cursor or turn the line around is
// escaped; the separators are the path's own.
TEST(HostPath, HostNamesAreEscapedAsTextForPeople) {
  HostDriveRig rig;
  rig.dir.WriteFile(
      "rtl \xe2\x80\xae"
      "txt.exe",
      "x");
  const std::string alias = FirstName(rig, "C:\\*.*");
  ASSERT_FALSE(alias.empty());
  EXPECT_EQ(rig.disk.HostPath("C:\\" + alias), rig.dir.path() + "/rtl \\u{202E}txt.exe");
}

}  // namespace
}  // namespace nv::test
