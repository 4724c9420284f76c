#include "platform/disk/path_resolver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/disk/drive_table.h"
#include "platform/host/host_drive.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

const char kTestPlaceMaker = 't';
struct TestPlace : EntryPlace {
  TestPlace() : EntryPlace(&kTestPlaceMaker) {}
};

// Two host drives, C: and D:, under one resolver.
struct ResolverRig {
  ResolverRig() : resolver(drives) {
    for (int index : {2, 3}) {
      std::string error;
      auto drive = OpenHostDrive(index == 2 ? c.path() : d.path(), error);
      EXPECT_TRUE(drive) << error;
      drives.Mount(index, std::move(drive));
    }
  }
  Drive& C() { return *drives.Get(2); }
  Drive& D() { return *drives.Get(3); }
  // Keeps a new place for `name` found in `directory` of `drive`.
  EntryPlacePtr Found(Drive& drive, const DosPath& directory, const std::string& name,
                      bool isDirectory) {
    auto place = std::make_shared<TestPlace>();
    resolver.KeepFound(drive, std::make_shared<const DosPath>(directory), name, isDirectory, place);
    return place;
  }

  TempDir c, d;
  DriveTable drives;
  PathResolver resolver;
};

// The resolver keeps the entry a search handed out last and the directory
// it handed out last: each path gets its own place and no other path gets
// one; an erase drops the places at and below the entry it names.
TEST(PathResolver, KeepsTheLastEntryAndTheLastDirectoryASearchFound) {
  ResolverRig rig;
  EntryPlacePtr dir = rig.Found(rig.C(), {"A"}, "SUB", true);
  EntryPlacePtr file = rig.Found(rig.C(), {"A"}, "F.TXT", false);

  struct Case {
    Drive* drive;
    DosPath path;
    EntryPlace* place;
  };
  const Case cases[] = {
      {&rig.C(), {"A", "F.TXT"}, file.get()},
      {&rig.C(), {"A", "SUB"}, dir.get()},
      {&rig.C(), {"A"}, nullptr},
      {&rig.C(), {"F.TXT"}, nullptr},
      {&rig.C(), {"B", "F.TXT"}, nullptr},
      {&rig.C(), {"A", "F.TXT", "X"}, nullptr},
      {&rig.C(), {"A", "G.TXT"}, nullptr},
      {&rig.D(), {"A", "F.TXT"}, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rig.resolver.PlaceOf(c.drive, c.path).get(), c.place) << c.path.size();
  }

  // A search that hands out another file replaces the file, not the
  // directory.
  EntryPlacePtr other = rig.Found(rig.C(), {"A", "SUB"}, "G.TXT", false);
  EXPECT_EQ(rig.resolver.PlaceOf(&rig.C(), {"A", "F.TXT"}), nullptr);
  EXPECT_EQ(rig.resolver.PlaceOf(&rig.C(), {"A", "SUB", "G.TXT"}), other);
  EXPECT_EQ(rig.resolver.PlaceOf(&rig.C(), {"A", "SUB"}), dir);

  // A new directory search leaves the places where they are, no longer
  // current.
  rig.resolver.AgeFound();
  EXPECT_FALSE(other->current);
  EXPECT_FALSE(dir->current);
  EXPECT_EQ(rig.resolver.PlaceOf(&rig.C(), {"A", "SUB"}), dir);

  // Erasing another drive's entry of the same path drops nothing; removing
  // the directory drops it and the entry inside it.
  rig.resolver.ForgetFound(&rig.D(), {"A", "SUB"});
  EXPECT_EQ(rig.resolver.PlaceOf(&rig.C(), {"A", "SUB"}), dir);
  rig.resolver.ForgetFound(&rig.C(), {"A", "SUB"});
  EXPECT_EQ(rig.resolver.PlaceOf(&rig.C(), {"A", "SUB"}), nullptr);
  EXPECT_EQ(rig.resolver.PlaceOf(&rig.C(), {"A", "SUB", "G.TXT"}), nullptr);
}

// The text of a searched entry resolves to its drive, path and place, and
// the calls that name it by the same text again take it apart once; the
// place they get follows what the resolver keeps, however often the text
// comes back.
TEST(PathResolver, AnEntrysTextResolvesToThePlaceKeptForIt) {
  ResolverRig rig;
  EntryPlacePtr first = rig.Found(rig.C(), {"A"}, "F.TXT", false);
  EntryAt entry;
  ASSERT_EQ(rig.resolver.ResolveEntry("C:\\A\\F.TXT", entry), 0);
  EXPECT_EQ(entry.drive, &rig.C());
  EXPECT_EQ(*entry.path, (DosPath{"A", "F.TXT"}));
  EXPECT_EQ(entry.place, first.get());
  ASSERT_EQ(rig.resolver.ResolveEntry("C:\\A\\F.TXT", entry), 0);
  EXPECT_EQ(entry.place, first.get());

  // Found again by a later search: the same text gets the new place.
  EntryPlacePtr again = rig.Found(rig.C(), {"A"}, "F.TXT", false);
  ASSERT_EQ(rig.resolver.ResolveEntry("C:\\A\\F.TXT", entry), 0);
  EXPECT_EQ(entry.place, again.get());
  // Erased: none.
  rig.resolver.ForgetFound(&rig.C(), {"A", "F.TXT"});
  ASSERT_EQ(rig.resolver.ResolveEntry("C:\\A\\F.TXT", entry), 0);
  EXPECT_EQ(entry.place, nullptr);
  EXPECT_EQ(rig.resolver.PathsParsed(), 1u);

  // "NAME." is NAME, with its place; another drive's letter gets none.
  rig.Found(rig.C(), {}, "README", false);
  ASSERT_EQ(rig.resolver.ResolveEntry("C:\\README.", entry), 0);
  EXPECT_EQ(*entry.path, (DosPath{"README"}));
  EXPECT_NE(entry.place, nullptr);
  ASSERT_EQ(rig.resolver.ResolveEntry("D:\\README", entry), 0);
  EXPECT_EQ(entry.place, nullptr);
}

}  // namespace
}  // namespace nv::test
