// The place an image's search hands out with an entry: its directory and
// slot. A call that takes it reads that slot again and keeps to it only
// while the slot still holds the name the call gives.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fat/fat_image_drive.h"
#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

class FatEntryPlace : public ::testing::Test {
 protected:
  const std::string missing = MissingTool({"mkfs.fat", "mcopy"});
  TempDir dir;
  const std::string image = dir / "place.img";
};

// OLD.TXT is erased and NEW.TXT takes its slot: OLD.TXT's place then names
// nothing under OLD.TXT, and a call under another name that the place's
// slot holds reaches that entry, the one the name gives.
TEST_F(FatEntryPlace, ASlotThatNoLongerHoldsTheNameIsNotTaken) {
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  MakeImage(image, 12);
  WriteFileBytes(dir / "old", std::string(100, 'o'));
  WriteFileBytes(dir / "keep", std::string(300, 'k'));
  ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "old") + " ::OLD.TXT").status, 0);
  ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "keep") + " ::KEEP.TXT").status, 0);
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);

  EntryPlacePtr old = PlaceOf(*drive, "OLD.TXT");
  ASSERT_TRUE(old);
  DriveEntry e;
  ASSERT_EQ(drive->Stat({"OLD.TXT"}, e, old.get(), nullptr), 0);
  EXPECT_EQ(e.size, 100);
  // A place of another entry does not lead a call astray either.
  ASSERT_EQ(drive->Stat({"KEEP.TXT"}, e, old.get(), nullptr), 0);
  EXPECT_EQ(e.size, 300);

  ASSERT_EQ(drive->EraseFile({"OLD.TXT"}, EraseName::kKeep, old.get()), 0);
  std::unique_ptr<TextHandle> text;
  ASSERT_EQ(drive->CreateText({"NEW.TXT"}, text), 0);
  size_t written = 0;
  ASSERT_EQ(text->Write("new", 3, written), 0);
  ASSERT_EQ(text->Close(), 0);

  EXPECT_EQ(drive->Stat({"OLD.TXT"}, e, old.get(), nullptr), dos_error::kFileNotFound);
  EXPECT_FALSE(drive->Identify({"OLD.TXT"}, old.get()));
  EXPECT_EQ(drive->EraseFile({"OLD.TXT"}, EraseName::kKeep, old.get()), dos_error::kFileNotFound);
  ASSERT_EQ(drive->Stat({"NEW.TXT"}, e, old.get(), nullptr), 0);
  EXPECT_EQ(e.size, 3);
  EXPECT_EQ(drive->Identify({"NEW.TXT"}, old.get()), drive->Identify({"NEW.TXT"}));
  ASSERT_EQ(drive->Stat({"KEEP.TXT"}, e, old.get(), nullptr), 0);
  EXPECT_EQ(e.size, 300);
}

// A lookup by name makes a place on request, and the place leads back to
// the same entry.
TEST_F(FatEntryPlace, ALookupByNameMakesThePlaceOfWhatItFound) {
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  MakeImage(image, 16);
  WriteFileBytes(dir / "f", std::string(70, 'f'));
  ASSERT_EQ(Mtools("mmd", image, "::SUB").status, 0);
  ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "f") + " ::SUB/F.TXT").status, 0);
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);

  DriveEntry e;
  EntryPlacePtr made;
  ASSERT_EQ(drive->Stat({"SUB", "F.TXT"}, e, nullptr, &made), 0);
  ASSERT_TRUE(made);
  EXPECT_EQ(drive->Identify({"SUB", "F.TXT"}, made.get()), drive->Identify({"SUB", "F.TXT"}));
  ASSERT_EQ(drive->Stat({"SUB", "F.TXT"}, e, made.get(), nullptr), 0);
  EXPECT_EQ(e.size, 70);
}

}  // namespace
}  // namespace nv::test
